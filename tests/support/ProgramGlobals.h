#pragma once

// Starting the main window changes state the whole test process shares: the default locale
// and Qt's own translations follow the program's language, and the options and LangID are
// the program's. A test fixture that starts one holds this member: when the test ends the
// state is as it was before, so no later test in the same process sees this one's.
#include <QLocale>

#include "ui/QtTranslations.h"
#include "widgets/ProgramOptions.h"

namespace testsupport {

class TProgramGlobalsRestore {
public:
    TProgramGlobalsRestore() = default;
    ~TProgramGlobalsRestore() {
        ApplyQtTranslations(BaseLanguageId);
        QLocale::setDefault(Locale);
        ProgramOptions = TProgramOptions{};
        LangID = BaseLanguageId;
    }
    TProgramGlobalsRestore(const TProgramGlobalsRestore&) = delete;
    TProgramGlobalsRestore& operator=(const TProgramGlobalsRestore&) = delete;

private:
    const QLocale Locale; // the default locale when the test began
};

} // namespace testsupport
