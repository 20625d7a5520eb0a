#pragma once
// A small layer over OpenCL 1.2 for the compute kernels of this program: choosing a device
// (a GPU when one exists, else a CPU device such as PoCL), one context with one in-order queue,
// building programs from source text, buffers (device-owned or wrapping host memory) and
// kernels, each held by a move-only owner that releases the OpenCL object.
//
// Every failure throws OpenCLContextError with the OpenCL status and a readable detail; a
// program that does not build carries the compiler's build log.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

class OpenCLContextError : public std::runtime_error {
 public:
  enum class Kind {
    contextCreationFailed,
    queueCreationFailed,
    programBuildFailed,
    kernelCreationFailed,
    bufferCreationFailed,
    commandFailed,
  };
  OpenCLContextError(Kind kind, cl_int status, std::string detail);

  Kind kind;
  cl_int status;       // the OpenCL status code (CL_BUILD_PROGRAM_FAILURE, ...)
  std::string detail;  // what failed and, for builds, the build log
};

// "CL_OUT_OF_RESOURCES (-5)"; unknown codes print as "OpenCL error N".
std::string openCLStatusText(cl_int status);

// One device of one platform.
struct OpenCLDevice {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  std::string name;
  bool isGPU = false;

  // The first GPU device of any platform, else the first CPU device, else any device;
  // nothing when no OpenCL platform or device is installed.
  static std::optional<OpenCLDevice> preferred();

  // Loads every installed OpenCL platform and its devices, which happens once per process.
  // Some platforms set environment variables as they load (pocl sets HWLOC_PLUGINS_PATH), and
  // adding a variable is unsafe while any other thread reads the environment: glibc may free
  // the array a reader walks. A program calls this before it starts a thread, so that later
  // OpenCL use, on any thread, leaves the environment as it is.
  static void loadPlatforms();
};

namespace detail {
template <typename Handle, cl_int (*Release)(Handle)>
class OpenCLHandle {
 public:
  OpenCLHandle() = default;
  explicit OpenCLHandle(Handle handle) : handle_(handle) {}
  OpenCLHandle(const OpenCLHandle&) = delete;
  OpenCLHandle& operator=(const OpenCLHandle&) = delete;
  OpenCLHandle(OpenCLHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OpenCLHandle& operator=(OpenCLHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OpenCLHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) Release(std::exchange(handle_, nullptr));
  }

 private:
  Handle handle_ = nullptr;
};
}  // namespace detail

using OpenCLBuffer = detail::OpenCLHandle<cl_mem, clReleaseMemObject>;
using OpenCLEvent = detail::OpenCLHandle<cl_event, clReleaseEvent>;
using OpenCLProgram = detail::OpenCLHandle<cl_program, clReleaseProgram>;

class OpenCLKernel {
 public:
  OpenCLKernel() = default;
  explicit OpenCLKernel(cl_kernel kernel) : kernel_(kernel) {}

  cl_kernel get() const { return kernel_.get(); }
  explicit operator bool() const { return static_cast<bool>(kernel_); }

  // Plain values (int, float, cl_uint, cl_ulong, ...) and buffers.
  template <typename T>
  void setArg(cl_uint index, const T& value) {
    setArgBytes(index, sizeof(T), &value);
  }
  void setArg(cl_uint index, const OpenCLBuffer& buffer) {
    const cl_mem mem = buffer.get();
    setArgBytes(index, sizeof(cl_mem), &mem);
  }
  void setArgBytes(cl_uint index, std::size_t size, const void* value);

 private:
  detail::OpenCLHandle<cl_kernel, clReleaseKernel> kernel_;
};

class OpenCLContext {
 public:
  // A context and an in-order queue on `device`.
  explicit OpenCLContext(const OpenCLDevice& device);
  OpenCLContext(const OpenCLContext&) = delete;
  OpenCLContext& operator=(const OpenCLContext&) = delete;
  ~OpenCLContext();

  const OpenCLDevice& device() const { return device_; }
  // How many floats the device's native vector instructions hold (CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT).
  std::size_t nativeFloatVectorWidth() const;
  cl_context context() const { return context_; }
  cl_command_queue queue() const { return queue_; }

  // Builds `source` for the device, a second time when the first build fails; a failed build
  // throws programBuildFailed whose detail is "<status>: <build log>".
  OpenCLProgram buildProgram(std::string_view source, const std::string& options = {}) const;
  OpenCLKernel createKernel(const OpenCLProgram& program, const char* name) const;

  // A buffer in device memory.
  OpenCLBuffer createBuffer(cl_mem_flags flags, std::size_t size) const;
  // A buffer over host memory that the caller keeps alive until the queue has finished with it
  // (CL_MEM_USE_HOST_PTR: no copy on devices that share host memory). Use mapForHost() after
  // the last kernel to make the kernels' writes visible in `host`.
  OpenCLBuffer wrapHostMemory(void* host, std::size_t size, bool readOnly) const;

  // Whether the device works in host memory itself (CL_DEVICE_HOST_UNIFIED_MEMORY: a CPU
  // device, an integrated GPU), so that wrapped host memory costs no copy.
  bool sharesHostMemory() const;

  // Blocking transfers.
  void write(const OpenCLBuffer& buffer, std::size_t offset, std::size_t size, const void* data) const;
  void read(const OpenCLBuffer& buffer, std::size_t offset, std::size_t size, void* data) const;
  // Reads `rows` rows of `rowBytes` bytes starting `offset` bytes into the buffer and into
  // `data`, both laid out with `bytesPerRow` between rows: a rectangle of a picture.
  void readRows(const OpenCLBuffer& buffer, std::size_t offset, std::size_t rowBytes, std::size_t rows,
                std::size_t bytesPerRow, void* data) const;

  // Work-group shape for a 2-D dispatch of `kernel`: at most maxSide x maxSide work items,
  // within the kernel's and the device's limits.
  struct WorkGroupShape {
    std::size_t width = 1;
    std::size_t height = 1;
  };
  WorkGroupShape workGroupShape2D(const OpenCLKernel& kernel, std::size_t maxSide) const;

  // Enqueues `kernel` over a grid of at least width x height work items (rounded up to whole
  // work groups; the kernel ignores items outside its picture). The event tells later whether
  // the run succeeded (see waitForSuccess).
  OpenCLEvent enqueue2D(const OpenCLKernel& kernel, std::size_t width, std::size_t height,
                        WorkGroupShape group) const;

  // Waits for the command of `event` and throws commandFailed when it did not complete
  // successfully (a negative execution status), so a failed run is never taken for a result.
  static void waitForSuccess(const OpenCLEvent& event);

  // enqueue2D, then waits for that kernel run and throws commandFailed when it did not complete
  // successfully (a negative execution status), so a failed run is never taken for a result.
  void run2D(const OpenCLKernel& kernel, std::size_t width, std::size_t height, WorkGroupShape group) const;

  // Maps `size` bytes at `offset` of a wrapped host buffer for reading, unmaps them again and
  // waits for the queue: afterwards the host memory holds what the kernels wrote there.
  void mapForHost(const OpenCLBuffer& buffer, std::size_t offset, std::size_t size) const;

  // Waits until every queued command has completed.
  void finish() const;

 private:
  OpenCLProgram buildProgramOnce(std::string_view source, const std::string& options) const;

  OpenCLDevice device_;
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
};

}  // namespace qm
