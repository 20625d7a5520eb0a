#include <gtest/gtest.h>

#include <string>

#include "VADCore/UTF8Text.hpp"

namespace qm {
namespace {

TEST(UTF8Text, StrayBytesAreReplaced) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"ASCII with a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
           {"two-, three- and four-byte characters", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
            "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
           {"a Latin-1 byte", "caf\xE9", "caf" + replacement},
           {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
           {"a cut-off character at the end", "ab\xE4\xB8", "ab" + replacement + replacement},
           {"an overlong slash", "\xC0\xAF", replacement + replacement},
           {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
           {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
           {"0xFF", "\xFF/x", replacement + "/x"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string text = replacingInvalidUTF8(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(isValidUTF8(text));
    EXPECT_EQ(isValidUTF8(c.bytes), text == c.bytes);
  }
  EXPECT_EQ(pathText(std::filesystem::path("/tmp/caf\xE9/clip.vad")), "/tmp/caf" + replacement + "/clip.vad");
}

}  // namespace
}  // namespace qm
