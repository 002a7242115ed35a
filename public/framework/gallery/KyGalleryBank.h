// The bank the gallery's forms talk to: KyBankSim in this process on
// ephemeral loopback ports, an installation of its own in a temporary
// directory (KY_HOME), the configuration loaded and a user of the first
// corporation logged in. The gallery and the reference form's test use it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kysim {
class Bank;
class FrameServer;
} // namespace kysim

namespace ky {

class GalleryBank {
public:
  // Every request the bank receives is passed to aWatch first (on the
  // bank's thread) when given.
  explicit GalleryBank(std::function<void(const std::string& aRequest)> aWatch = {});
  ~GalleryBank();
  GalleryBank(const GalleryBank&) = delete;
  GalleryBank& operator=(const GalleryBank&) = delete;

  // Logs aUser of the first corporation in (the seeded password) and loads
  // the public codes and system parameters of the user's login data, as the
  // console's login does. 0, or -1 with aErrMsg.
  int LogIn(const std::string& aUser, std::string& aErrMsg);

  const std::filesystem::path& Root() const { return FRoot; }
  // The bank itself, for what a test prepares behind the client's back
  // (trades entered by another user).
  kysim::Bank& Bank() const { return *FBank; }

private:
  void LoadPubCodes(const std::string& aUser);

  std::filesystem::path FRoot;
  std::unique_ptr<kysim::Bank> FBank;
  std::unique_ptr<kysim::FrameServer> FServer;
};

} // namespace ky
