#include <iostream>

#include "app/console.h"
#include "app/driver.h"
#include "app/heap.h"
#include "app/settings.h"

// The classic scene unless view.txt or the command line change it; a bad
// setting ends the run before anything is read or printed on standard output.
int main(int argc, char** argv) {
    const SettingsResult settings = settingsForWorkingDirectory(argc, argv);
    switch (settings.outcome) {
        case SettingsOutcome::Help:
            printHelp();
            return 0;
        case SettingsOutcome::Version:
            printVersion();
            return 0;
        case SettingsOutcome::Refused:
            std::cerr << settings.error << std::endl;
            return 1;
        case SettingsOutcome::Render:
            break;
    }
    for (const std::string& warning : settings.warnings) std::cerr << warning << std::endl;
    warnAboutThreadSetting();
    prepareHeap();
    return runLandscape(settings.scene, settings.literal ? LiteralRoute : FastRoute);
}
