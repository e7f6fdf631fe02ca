#pragma once
// CTovrinWalletApp: the application process from start to end. It finds the data folder (the
// one tovrin-cli uses; --data-dir overrides it), reads the command line ("Kill"), hands over to
// an instance already running for that folder, resets and loads the settings, makes the document
// and the main window (locked), and saves the settings at the end.
#include <functional>

namespace tovr::ui {

class CMainFrame;

/// Runs the application with the process's arguments (a QApplication must not exist yet).
/// started, when set, runs once the main window is shown (the timing tool drives the unlock
/// from there). Returns the exit code.
int run_application(int argc, char** argv, std::function<void(CMainFrame&)> started = {});

}  // namespace tovr::ui
