#pragma once
// A presenter that counts what the menus asked of it.

#include "QuillmontApp/model/Presenter.hpp"

namespace qm::fakes {

class FakePresenter final : public Presenter {
 public:
  void showAbout() override { ++about; }
  void showHelp() override { ++help; }
  void copyContactEmail() override { ++copyEmail; }
  void openWebsite() override { ++website; }
  int about = 0, help = 0, copyEmail = 0, website = 0;
};

}  // namespace qm::fakes
