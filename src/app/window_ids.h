#pragma once
// The numbers the windows speak: the window messages from the session bridge and the windows'
// own requests, and the command ids of menus, buttons and internal steps. They travel as
// WalletEvent (app/wallet_event.h); the numbers are kept so that traces and the command table
// read the same everywhere.

namespace tovr::app {

/// Window messages (WalletEvent::Kind::Message).
namespace message {
inline constexpr int kWakeUi = 2025;         ///< drain the worker queue
inline constexpr int kAskLoginKnown = 2026;  ///< log-in question of a known account; wparam failed
inline constexpr int kAskLogin = 2027;       ///< log-in question without a known account
inline constexpr int kServerMessage = 2029;  ///< payload: ServerMessage
inline constexpr int kRecordSetRequeried = 2030;  ///< the document ran its query again
inline constexpr int kDatabaseChanged = 2032;   ///< wparam: the change flags (wallet/db_changes.h)
inline constexpr int kSyncStatus = 2033;        ///< wparam: ratio << 16 | status; text
inline constexpr int kSelectionChanged = 2036;  ///< the document's selected record changed
inline constexpr int kPreviousRecord = 2038;    ///< the record list selects the row before
inline constexpr int kNextRecord = 2039;        ///< the record list selects the row after
inline constexpr int kUnsyncedChanges = 2041;
inline constexpr int kUpdateCheck = 2043;
inline constexpr int kVersionChecked = 2044;  ///< wparam: cookie
inline constexpr int kDownloaded = 2045;      ///< wparam: cookie
inline constexpr int kUpdateStatus = 2046;    ///< as kSyncStatus, of the update thread
inline constexpr int kLockRequest = 2047;
inline constexpr int kCloseDialogs = 2048;  ///< a sync replaced what dialogs show
inline constexpr int kProxyAuth = 2051;     ///< payload: CredentialPair
}  // namespace message

/// Command ids (WalletEvent::Kind::Command): menus, toolbar, accelerators, tray and internal steps.
namespace command {
inline constexpr int kNewType = 1001;
inline constexpr int kNewRecord = 1002;
inline constexpr int kLock = 1003;
inline constexpr int kRestore = 1004;
inline constexpr int kSyncWithServer = 1007;
inline constexpr int kSyncWithDevice = 1008;
inline constexpr int kAutoSync = 1009;
inline constexpr int kSignIn = 1010;
inline constexpr int kSignOff = 1012;
inline constexpr int kEraseAllData = 1013;
inline constexpr int kPreferences = 1014;
inline constexpr int kFaq = 1015;
inline constexpr int kLicense = 1016;
inline constexpr int kUserGuide = 1017;
inline constexpr int kAbout = 1018;
inline constexpr int kFirstRun = 1019;
inline constexpr int kEditType = 1024;
inline constexpr int kDeleteType = 1025;
inline constexpr int kEditRecord = 1026;
inline constexpr int kDeleteRecord = 1027;
inline constexpr int kSearch = 1031;
inline constexpr int kHomePage = 1033;
inline constexpr int kTermsOfService = 1034;
inline constexpr int kSupport = 1035;
inline constexpr int kContact = 1036;
inline constexpr int kGettingStarted = 1043;
inline constexpr int kDuplicateType = 1044;
inline constexpr int kDuplicateRecord = 1045;
inline constexpr int kSyncButton = 2023;
inline constexpr int kImportCsv = 32784;
inline constexpr int kExportCsv = 32785;
inline constexpr int kFloatingWindow = 32786;
inline constexpr int kOpenFromTray = 32787;
inline constexpr int kPasswordAssistant = 32792;
inline constexpr int kClose = 32794;
inline constexpr int kTrayLock = 32795;
inline constexpr int kTrayExit = 32796;
inline constexpr int kExit = 57665;
inline constexpr int kNextPane = 57680;
inline constexpr int kPreviousPane = 57681;
}  // namespace command

/// Pane ids: the list panes, the record view and the sign-up banner of the main window.
namespace pane {
inline constexpr int kTypes = 2500;
inline constexpr int kTags = 2501;
inline constexpr int kRecords = 2502;
inline constexpr int kInfo = 2503;
inline constexpr int kBanner = 2504;
}  // namespace pane

/// The packed word of a status message: low 16 bits the status, high 16 bits the ratio (-1 none).
inline constexpr long pack_status(int status, int ratio) {
  return static_cast<long>((static_cast<unsigned long>(static_cast<unsigned>(ratio)) << 16) |
                           (static_cast<unsigned>(status) & 0xFFFFu));
}
inline constexpr int status_of(long word) { return static_cast<int>(word & 0xFFFF); }
inline constexpr int ratio_of(long word) {
  return static_cast<int>(static_cast<short>((static_cast<unsigned long>(word) >> 16) & 0xFFFF));
}

}  // namespace tovr::app
