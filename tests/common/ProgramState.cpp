// The program's own process-wide state, for the shared-state guard of the widget tests that
// link the program's libraries.
#include <string>

#include "i18n/VexaLang.h"
#include "tests/support/SharedState.h"
#include "widgets/Mainutils.h"
#include "widgets/ProgramOptions.h"

namespace {

// The default and current language IDs, then id=file for each language from index 1 on; index 0 is
// not listed.
std::string LanguageManagerState() {
    TVexaLanguageManager* manager = LangManager();
    std::string state = "default " + std::to_string(manager->GetDefaultLanguageID()) +
                        ", current " + std::to_string(manager->GetCurrentLanguageID()) + ", files";
    for (int i = 1; i < manager->GetLanguageCount(); ++i)
        state += " " + std::to_string(manager->GetLanguageIDByIndex(i)) + "=" +
                 manager->GetLanguageFileName(i);
    return state;
}

// Runs during static initialisation before main; the bool only exists to make the lambda run. Each
// entry has a name, a getter that returns text, and an optional restore function, and the
// application title is the only one given a restore.
const bool Registered = [] {
    using testsupport::AddSharedState;
    AddSharedState({"language manager", LanguageManagerState, {}});
    AddSharedState(
        {"application title", [] { return ApplicationTitle().toStdString(); },
         [](const std::string& title) { SetApplicationTitle(QString::fromStdString(title)); }});
    AddSharedState({"LangID", [] { return std::to_string(LangID); }, {}});
    AddSharedState(
        {"program options",
         [] {
             // String options are joined with '|', and then the eight flags each add one
             // character, '0' plus the flag's value, so a true Split adds '1'.
             const TProgramOptions& o = ProgramOptions;
             return (o.DefFolder + u'|' + o.FileNameMask + u'|' + QString::number(o.ConnectType) +
                     u'|' + o.ImageFileName + u'|' + o.RecentFiles.join(u';') + u'|' +
                     QString::number(o.RecentCount) + u'|' + QString::number(o.MaxOutputSize))
                        .toStdString() +
                    std::string{char('0' + o.Split),         char('0' + o.SyncTime),
                                char('0' + o.AutoDownload),  char('0' + o.AutoDelete),
                                char('0' + o.SkipSilence),   char('0' + o.HideEditor),
                                char('0' + o.DisableEditor), char('0' + o.SorvaneFormat)};
         },
         {}});
    return true;
}();

} // namespace
