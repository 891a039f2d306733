#pragma once

// Qt's default locale set for as long as a test needs it: the texts a test expects do not
// depend on what the tests before it left in force.
#include <QLocale>

namespace testsupport {

class TDefaultLocale {
public:
    explicit TDefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TDefaultLocale() { QLocale::setDefault(Before); }
    TDefaultLocale(const TDefaultLocale&) = delete;
    TDefaultLocale& operator=(const TDefaultLocale&) = delete;

private:
    QLocale Before;
};

} // namespace testsupport
