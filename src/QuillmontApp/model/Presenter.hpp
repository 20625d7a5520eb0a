#pragma once
// What the About and Help menu items do: the About panel, the Help alert, copying the contact
// address, and opening the maker's web site. The window calls these; tests count the calls.

namespace qm {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void showAbout() = 0;
  virtual void showHelp() = 0;
  virtual void copyContactEmail() = 0;
  virtual void openWebsite() = 0;
};

}  // namespace qm
