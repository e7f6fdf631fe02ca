#include "ui/tovrin_wallet_app.h"

int main(int argc, char** argv) { return tovr::ui::run_application(argc, argv); }
