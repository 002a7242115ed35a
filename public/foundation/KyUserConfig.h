// TKyUserConfig: each user's personal settings of the console (colour
// scheme, tool bar, status bar, automatic lock), kept in one encrypted file
// Config/KyUserConfig.xml shared by every user of the machine: root
// "KyUserConfig", one User element per user (attributes OrganCode, CorpCode,
// UserCode, UserName; the settings as child elements).
#pragma once

#include "KyExport.h"
#include "KyXMLDoc.h"

#include <memory>
#include <string>

class TKySysConfig;

class KY_EXPORT TKyUserConfig {
public:
  // aConfig gives the default colour scheme; nullptr: the process-wide
  // gKySysConfig at the time of asking.
  explicit TKyUserConfig(TKySysConfig* aConfig = nullptr);
  ~TKyUserConfig();
  TKyUserConfig(const TKyUserConfig&) = delete;
  TKyUserConfig& operator=(const TKyUserConfig&) = delete;

  const std::string& GetFileName() const { return FFileName; }

  // Selects the settings of the first User whose OrganCode (not compared
  // when aOrganCode is empty), CorpCode (likewise) and UserCode match. No
  // file or no match: 0 with every default.
  int LoadFromFile(const std::string& aOrganCode, const std::string& aCorpCode, const std::string& aUserCode,
                   std::string& aErrorMessage);
  // Writes the settings back into that user's element (appended when new);
  // the other users' elements stay as they are.
  int SaveToFile(const std::string& aOrganCode, const std::string& aCorpCode, const std::string& aUserCode,
                 std::string& aErrorMessage);

  std::string GetUserName() const;
  void SetUserName(const std::string& aValue);
  bool GetShowToolBar() const;            // default true
  void SetShowToolBar(bool aValue);
  bool GetShowStatusBar() const;          // default true
  void SetShowStatusBar(bool aValue);
  int GetSkinScheme() const;              // default: the configuration's SkinScheme
  void SetSkinScheme(int aValue);
  bool GetAutoLock() const;               // default true
  void SetAutoLock(bool aValue);
  int GetAutoLockIntervalTime() const;    // minutes, default 5
  void SetAutoLockIntervalTime(int aValue);

private:
  bool GetFlag(const char* aName, bool aDefault) const;
  int GetNumber(const char* aName, int aDefault) const;
  void SetSetting(const char* aName, const std::string& aText);

  TKySysConfig* FConfig = nullptr;
  std::string FFileName;
  // The selected User element, as its own document.
  mutable std::unique_ptr<TKyXMLDoc> FSettings;
};
