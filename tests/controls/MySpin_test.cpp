/*
 * Tests the spin edit, its diagonal and standard step buttons, and the diagonal button alone. Most
 * cases are parameterized tables: read rows set text and check Value, write rows set a value and
 * check the text, and typing rows ask IsValidChar. Fixture tests put the edit in a shown window
 * beside a plain line edit so real keys, mouse and focus reach it. Focus-out is sent straight to
 * the edit rather than produced by moving focus. The single QApplication comes from the
 * executable's global environment, which also fails any test that leaves the default locale, the
 * override cursor or a shown window changed.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFocusEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/MySpin.h"
#include "controls/MySpinButton.h"
#include "controls/MySpinUpDown.h"
#include "tests/support/EventLoopWait.h"

namespace {

using testsupport::WaitInEventLoop;

using TValueType = TMySpinEdit::TValueType;

// One row of the read table. minValue matters beyond the range because text that does not read as
// a number falls back to it. PrintTo makes gtest print the row by its name instead of dumping its
// bytes.
struct TReadCase {
    const char* name;
    TValueType type;
    const char* text;
    double minValue;
    double expected;
    friend void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.name; }
};

class SpinEditRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(SpinEditRead, TextReadsAsTheValueOrTheMinimum) {
    const TReadCase& c = GetParam();
    // The maximum sits 1000 above whatever minimum the row gives, so the edit always has a real
    // range of unequal bounds.
    TMySpinEdit edit;
    edit.SetValueType(c.type);
    edit.SetMinValue(c.minValue);
    edit.SetMaxValue(c.minValue + 1000);
    edit.setText(c.text);
    EXPECT_DOUBLE_EQ(edit.Value(), c.expected) << "text \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpinEditRead,
    ::testing::Values(
        TReadCase{"IntegerPlain", TMySpinEdit::vtInteger, "42", 0, 42},
        TReadCase{"IntegerSignedWithBlanks", TMySpinEdit::vtInteger, " -17 ", -100, -17},
        TReadCase{"IntegerEmptyGivesTruncatedMin", TMySpinEdit::vtInteger, "", 5.7, 5},
        TReadCase{"IntegerNegativeMinTruncatesTowardZero", TMySpinEdit::vtInteger, "x", -3.9, -3},
        TReadCase{"IntegerRefusesFraction", TMySpinEdit::vtInteger, "12.5", 2, 2},
        TReadCase{"IntegerRefusesLoneSign", TMySpinEdit::vtInteger, "-", 1, 1},
        TReadCase{"IntegerBeyond64BitsFails", TMySpinEdit::vtInteger, "99999999999999999999", 7, 7},
        TReadCase{"HexUpper", TMySpinEdit::vtHex, "FF", 0, 255},
        TReadCase{"HexLower", TMySpinEdit::vtHex, "1a", 0, 26},
        TReadCase{"HexEmptyGivesTruncatedMin", TMySpinEdit::vtHex, "", 3.5, 3},
        TReadCase{"HexRefusesOtherLetters", TMySpinEdit::vtHex, "G1", 1, 1},
        TReadCase{"HexRefusesPrefix", TMySpinEdit::vtHex, "$FF", 1, 1},
        TReadCase{"FloatPlain", TMySpinEdit::vtFloat, "1.25", 0, 1.25},
        TReadCase{"FloatExponent", TMySpinEdit::vtFloat, "2e3", 0, 2000},
        TReadCase{"FloatEmptyGivesMinUntruncated", TMySpinEdit::vtFloat, "", 0.5, 0.5},
        TReadCase{"FloatRefusesInfinity", TMySpinEdit::vtFloat, "inf", 0.5, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the write table. decimals only shows in float rows. Most rows give min and max both
// 0, which, as EqualBoundsClampNothing shows, turns clamping off.
struct TWriteCase {
    const char* name;
    TValueType type;
    int decimals;
    double minValue;
    double maxValue;
    double value;
    const char* expectedText;
    friend void PrintTo(const TWriteCase& c, std::ostream* os) { *os << c.name; }
};

class SpinEditWrite : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(SpinEditWrite, ValueIsClampedAndWrittenInTheTypesNotation) {
    const TWriteCase& c = GetParam();
    // Type, decimals and bounds are all set before the value, so the text is written in the row's
    // notation and the bounds already apply when the value arrives.
    TMySpinEdit edit;
    edit.SetValueType(c.type);
    edit.SetDecimal(c.decimals);
    edit.SetMinValue(c.minValue);
    edit.SetMaxValue(c.maxValue);
    edit.SetValue(c.value);
    EXPECT_EQ(edit.text().toStdString(), c.expectedText);
}

// Worked rows: 15.6 rounds to 16 and shows as hex "10"; 9.999 at two decimals carries into
// "10.00"; -0.25 at one decimal gives "-0.3", a half rounded away from zero; -0.01 rounds to zero
// and shows "0.0" with no sign. At 20 decimals 0.1 shows as "0.1" followed by zeros, not its
// binary expansion. NaN is replaced by the minimum 3. No group separator appears in large numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, SpinEditWrite,
    ::testing::Values(
        TWriteCase{"HexFF", TMySpinEdit::vtHex, 2, 0, 0, 255, "FF"},
        TWriteCase{"HexZeroHasOneDigit", TMySpinEdit::vtHex, 2, 0, 0, 0, "0"},
        TWriteCase{"HexRounds", TMySpinEdit::vtHex, 2, 0, 0, 15.6, "10"},
        TWriteCase{"HexNegativeKeepsItsSign", TMySpinEdit::vtHex, 2, 0, 0, -255, "-FF"},
        TWriteCase{"IntegerRounds", TMySpinEdit::vtInteger, 2, 0, 0, 2.6, "3"},
        TWriteCase{"IntegerClampsAbove", TMySpinEdit::vtInteger, 2, -5, 10, 11, "10"},
        TWriteCase{"IntegerClampsBelow", TMySpinEdit::vtInteger, 2, -5, 10, -6, "-5"},
        TWriteCase{"EqualBoundsClampNothing", TMySpinEdit::vtInteger, 2, 0, 0, -123456789,
                   "-123456789"},
        TWriteCase{"EqualNonZeroBoundsClampNothing", TMySpinEdit::vtInteger, 2, 4, 4, 9, "9"},
        TWriteCase{"FloatFixedDecimals", TMySpinEdit::vtFloat, 2, 0, 0, 3.14159, "3.14"},
        TWriteCase{"FloatPadsDecimals", TMySpinEdit::vtFloat, 3, 0, 0, 2, "2.000"},
        TWriteCase{"FloatNoDecimals", TMySpinEdit::vtFloat, 0, 0, 0, 7.25, "7"},
        TWriteCase{"FloatFifteenDigitsOnly", TMySpinEdit::vtFloat, 20, 0, 0, 0.1,
                   "0.10000000000000000000"},
        TWriteCase{"FloatRoundsCarry", TMySpinEdit::vtFloat, 2, 0, 0, 9.999, "10.00"},
        TWriteCase{"FloatNegative", TMySpinEdit::vtFloat, 1, 0, 0, -0.25, "-0.3"},
        TWriteCase{"FloatNoNegativeZero", TMySpinEdit::vtFloat, 1, 0, 0, -0.01, "0.0"},
        TWriteCase{"FloatTinyRoundsUp", TMySpinEdit::vtFloat, 2, 0, 0, 0.006, "0.01"},
        TWriteCase{"FloatTinyRoundsDown", TMySpinEdit::vtFloat, 2, 0, 0, 0.004, "0.00"},
        TWriteCase{"FloatBeyondFifteenDigits", TMySpinEdit::vtFloat, 3, 0, 0, 123456789012.3456,
                   "123456789012.346"},
        TWriteCase{"FloatNoGroupSeparator", TMySpinEdit::vtFloat, 1, 0, 0, 1234567.5, "1234567.5"},
        TWriteCase{"NotANumberBecomesMin", TMySpinEdit::vtInteger, 2, 3, 9, std::nan(""), "3"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh edit holds exactly one button: the diagonal one exists and the standard one is null.
TEST(SpinEdit, StartsAtZeroWithTheDocumentedDefaults) {
    TMySpinEdit edit;
    EXPECT_EQ(edit.text(), "0");
    EXPECT_EQ(edit.ValueType(), TMySpinEdit::vtInteger);
    EXPECT_EQ(edit.ButtonKind(), TMySpinEdit::bkDiagonal);
    EXPECT_EQ(edit.Decimal(), 2);
    EXPECT_DOUBLE_EQ(edit.Increment(), 1.0);
    EXPECT_TRUE(edit.ArrowKeys());
    EXPECT_TRUE(edit.EditorEnabled());
    ASSERT_NE(edit.DiagonalButton(), nullptr);
    EXPECT_EQ(edit.StandardButton(), nullptr);
}

TEST(SpinEdit, HexValueReadsBackAfterWriting) {
    TMySpinEdit edit;
    edit.SetValueType(TMySpinEdit::vtHex);
    edit.SetValue(255);
    EXPECT_EQ(edit.text(), "FF");
    EXPECT_DOUBLE_EQ(edit.Value(), 255);
}

// The value 255 survives every change of type. Leaving float for hex rounds the increment 2.4 to
// 2; an increment of 0.3 would round to 0, and the test expects it replaced by 1 instead.
TEST(SpinEdit, ChangingTheValueTypeKeepsTheValueAndRoundsTheIncrement) {
    TMySpinEdit edit;
    edit.SetValueType(TMySpinEdit::vtFloat);
    edit.SetIncrement(2.4);
    edit.SetValue(255);
    EXPECT_EQ(edit.text(), "255.00");

    edit.SetValueType(TMySpinEdit::vtHex);
    EXPECT_EQ(edit.text(), "FF");
    EXPECT_DOUBLE_EQ(edit.Increment(), 2.0);

    edit.SetValueType(TMySpinEdit::vtInteger);
    EXPECT_EQ(edit.text(), "255");

    edit.SetValueType(TMySpinEdit::vtFloat);
    edit.SetIncrement(0.3);
    edit.SetValueType(TMySpinEdit::vtInteger);
    EXPECT_DOUBLE_EQ(edit.Increment(), 1.0) << "an increment rounding to 0 becomes 1";
}

// SetDecimal rewrites the shown text at once; 1.25 cut to one decimal becomes 1.3.
TEST(SpinEdit, ChangingDecimalRewritesTheText) {
    TMySpinEdit edit;
    edit.SetValueType(TMySpinEdit::vtFloat);
    edit.SetValue(1.25);
    EXPECT_EQ(edit.text(), "1.25");
    edit.SetDecimal(4);
    EXPECT_EQ(edit.text(), "1.2500");
    edit.SetDecimal(1);
    EXPECT_EQ(edit.text(), "1.3") << "halves round away from zero";
}

// Under a German default locale the comma is the separator for writing, reading and typing, and
// the point is refused. EXPECT is used, not ASSERT, so the last line always runs: it puts the
// default locale back to C, which the global guard compares before and after each test. The edit
// lives in its own block so it is gone before the reset.
TEST(SpinEdit, FloatUsesTheLocalesDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TMySpinEdit edit;
        edit.SetValueType(TMySpinEdit::vtFloat);
        edit.SetValue(1.5);
        EXPECT_EQ(edit.text(), "1,50");
        edit.setText("2,25");
        EXPECT_DOUBLE_EQ(edit.Value(), 2.25);
        edit.setText("");
        EXPECT_TRUE(edit.IsValidChar(','));
        EXPECT_FALSE(edit.IsValidChar('.'));
    }
    QLocale::setDefault(QLocale::c());
}

// One typing row. The text already in the edit matters: a float takes only one point and one
// exponent letter. editorEnabled false locks typing.
struct TCharCase {
    const char* name;
    TValueType type;
    bool editorEnabled;
    const char* text;
    char16_t key;
    bool valid;
    friend void PrintTo(const TCharCase& c, std::ostream* os) { *os << c.name; }
};

class SpinEditTyping : public ::testing::TestWithParam<TCharCase> {};

TEST_P(SpinEditTyping, IsValidChar) {
    const TCharCase& c = GetParam();
    TMySpinEdit edit;
    edit.SetValueType(c.type);
    edit.SetEditorEnabled(c.editorEnabled);
    edit.setText(c.text);
    EXPECT_EQ(edit.IsValidChar(QChar(c.key)), c.valid);
}

// The Locked rows show that with the editor disabled digits and backspace are refused while other
// control characters, such as the \x03 that Ctrl+C produces, still pass.
INSTANTIATE_TEST_SUITE_P(
    Table, SpinEditTyping,
    ::testing::Values(
        TCharCase{"IntegerDigit", TMySpinEdit::vtInteger, true, "", u'7', true},
        TCharCase{"IntegerPlus", TMySpinEdit::vtInteger, true, "", u'+', true},
        TCharCase{"IntegerMinus", TMySpinEdit::vtInteger, true, "", u'-', true},
        TCharCase{"IntegerLetter", TMySpinEdit::vtInteger, true, "", u'a', false},
        TCharCase{"IntegerPoint", TMySpinEdit::vtInteger, true, "", u'.', false},
        TCharCase{"IntegerBlank", TMySpinEdit::vtInteger, true, "", u' ', false},
        TCharCase{"BackspacePasses", TMySpinEdit::vtInteger, true, "1", u'\b', true},
        TCharCase{"FloatPointWhileNone", TMySpinEdit::vtFloat, true, "12", u'.', true},
        TCharCase{"FloatSecondPoint", TMySpinEdit::vtFloat, true, "1.2", u'.', false},
        TCharCase{"FloatFirstExponent", TMySpinEdit::vtFloat, true, "12", u'e', true},
        TCharCase{"FloatExponentUpper", TMySpinEdit::vtFloat, true, "12", u'E', true},
        TCharCase{"FloatSecondExponent", TMySpinEdit::vtFloat, true, "1e5", u'E', false},
        TCharCase{"FloatHexLetter", TMySpinEdit::vtFloat, true, "", u'a', false},
        TCharCase{"HexLowerLetter", TMySpinEdit::vtHex, true, "", u'c', true},
        TCharCase{"HexUpperLetter", TMySpinEdit::vtHex, true, "", u'F', true},
        TCharCase{"HexBeyondF", TMySpinEdit::vtHex, true, "", u'g', false},
        TCharCase{"HexPoint", TMySpinEdit::vtHex, true, "", u'.', false},
        TCharCase{"LockedDigit", TMySpinEdit::vtInteger, false, "", u'5', false},
        TCharCase{"LockedBackspace", TMySpinEdit::vtInteger, false, "5", u'\b', false},
        TCharCase{"LockedOtherControl", TMySpinEdit::vtInteger, false, "5", u'\x03', true}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit in a shown window, so keys, focus and mouse reach it.
class SpinEditWindow : public ::testing::Test {
protected:
    // ASSERT in SetUp ends the test before its body if the window is never exposed. Other is a
    // second focusable widget in the same window.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&Window);
        Edit = new TMySpinEdit(&Window);
        Other = new QLineEdit(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Other);
        Window.resize(160, 80);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // The event is delivered synchronously to the widget, so the edit runs its leaving code while
    // keyboard focus itself does not move.
    void SendFocusOut(QWidget* widget) {
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(widget, &event);
    }

    // The window is a member, so it and the children it owns are destroyed with the fixture. Edit
    // and Other are non-owning pointers into it.
    QWidget Window;
    TMySpinEdit* Edit = nullptr;
    QLineEdit* Other = nullptr;
};

// The edit starts as "0", hence clear. Tracing "1.5e3e.x4": "1.5e3" is kept, the second 'e' and
// the point after the exponent are dropped, 'x' is dropped, and '4' is appended, giving "1.5e34".
TEST_F(SpinEditWindow, TypingDropsInvalidCharacters) {
    Edit->SetValueType(TMySpinEdit::vtFloat);
    Edit->clear();
    QTest::keyClicks(Edit, "1.5e3e.x4");
    EXPECT_EQ(Edit->text(), "1.5e34");
}

// Up from 2 reaches the maximum 3, marks the edit modified, emits textChanged once and TopClick
// once. A second Up at the bound emits TopClick again but no textChanged. Once arrow keys are off,
// Up neither steps nor emits TopClick.
TEST_F(SpinEditWindow, ArrowKeysStepAndReportTheChange) {
    Edit->SetMinValue(0);
    Edit->SetMaxValue(3);
    Edit->SetValue(2);
    QSignalSpy changed(Edit, &QLineEdit::textChanged);
    QSignalSpy top(Edit, &TMySpinEdit::TopClick);
    QSignalSpy bottom(Edit, &TMySpinEdit::BottomClick);

    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), "3");
    EXPECT_TRUE(Edit->isModified());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(top.count(), 1);

    // At the bound nothing changes, yet the step is still reported.
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), "3");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(top.count(), 2);

    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->text(), "2");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(bottom.count(), 1);

    Edit->SetArrowKeys(false);
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), "2");
    EXPECT_EQ(top.count(), 2);
}

// A read-only edit ignores UpClick entirely, including the TopClick signal.
TEST_F(SpinEditWindow, ReadOnlyEditDoesNotStep) {
    Edit->setReadOnly(true);
    QSignalSpy top(Edit, &TMySpinEdit::TopClick);
    Edit->UpClick();
    EXPECT_EQ(Edit->text(), "0");
    EXPECT_EQ(top.count(), 0);
}

// With the editor disabled, typing, Backspace, Delete and paste all leave "12", while Up still
// steps it to 13. Position 2 is the end of the text, so after re-enabling, Backspace removes the
// last digit of "13".
TEST_F(SpinEditWindow, EditorDisabledRefusesEditingButStillSteps) {
    Edit->SetEditorEnabled(false);
    Edit->SetValue(12);
    QApplication::clipboard()->setText("99");
    Edit->setCursorPosition(2);
    QTest::keyClicks(Edit, "5");
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClick(Edit, Qt::Key_Home);
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keySequence(Edit, QKeySequence::Paste);
    EXPECT_EQ(Edit->text(), "12");
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), "13");

    Edit->SetEditorEnabled(true);
    Edit->setCursorPosition(2);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit->text(), "1");
}

// On leaving, 25 is clamped to the maximum 10 and -4 to the minimum 1. Empty text reads as the
// minimum, and that value is then written into the field.
TEST_F(SpinEditWindow, LeavingWritesBackAValueOutsideTheBounds) {
    Edit->SetMinValue(1);
    Edit->SetMaxValue(10);
    Edit->setText("25");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "10");

    Edit->setText("-4");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "1");

    Edit->setText("7");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "7");

    // Text that does not read as a number is shown as the value it reads as.
    Edit->setText("");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "1");
}

// CommitValue returns the value that reading and clamping give, rewrites the text as leaving
// would, and keeps the focus. keyClicks with an empty string types nothing, so the selection would
// stay; Backspace deletes it to leave the field empty. A lone "-" also reads as the minimum.
TEST_F(SpinEditWindow, CommittingWhileFocusedDoesWhatLeavingDoes) {
    Edit->SetMinValue(1);
    Edit->SetMaxValue(100);
    Edit->setFocus(Qt::TabFocusReason);
    struct TCase {
        const char* Typed;
        const char* Shown;
        double Value;
    } const cases[] = {{"250", "100", 100}, {"0", "1", 1}, {"-7", "1", 1},
                       {"37", "37", 37},    {"", "1", 1},  {"-", "1", 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Edit->selectAll();
        QTest::keyClicks(Edit, c.Typed);
        if (c.Typed[0] == 0)
            QTest::keyClick(Edit, Qt::Key_Backspace);
        EXPECT_DOUBLE_EQ(Edit->CommitValue(), c.Value);
        EXPECT_EQ(Edit->text(), c.Shown);
        EXPECT_TRUE(Edit->hasFocus());
    }
}

// Return commits like leaving does: the typed 99 is clamped to the maximum 20.
TEST_F(SpinEditWindow, EnterCommitsTheTypedValue) {
    Edit->SetMinValue(0);
    Edit->SetMaxValue(20);
    Edit->setFocus(Qt::TabFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, "99");
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Edit->text(), "20");
}

// The special text is shown whenever the value equals the minimum 0, and Value still reads 0.
// MouseFocusReason is used so that gaining focus does not select all. With the cursor inside "no
// limit", typing "12" replaces the whole special text rather than inserting into it. "no limits"
// does not read as a number, so it falls back to the minimum and shows the special text again.
TEST_F(SpinEditWindow, SpecialTextStandsForTheMinimum) {
    Edit->SetMinValue(0);
    Edit->SetMaxValue(2048);
    Edit->SetValue(650);
    Edit->SetSpecialValueText("no limit");
    EXPECT_EQ(Edit->text(), "650");
    Edit->SetValue(0);
    EXPECT_EQ(Edit->text(), "no limit");
    EXPECT_DOUBLE_EQ(Edit->Value(), 0);

    // Stepping leaves it and comes back to it.
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), "1");
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->text(), "no limit");

    // A number typed over it replaces it; 0 typed, or anything that is no number, shows it.
    Edit->setFocus(Qt::MouseFocusReason);
    Edit->setCursorPosition(2);
    QTest::keyClicks(Edit, "12");
    EXPECT_EQ(Edit->text(), "12");
    Edit->selectAll();
    QTest::keyClicks(Edit, "0");
    EXPECT_DOUBLE_EQ(Edit->CommitValue(), 0);
    EXPECT_EQ(Edit->text(), "no limit");
    Edit->setText("no limits");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "no limit");

    // Without a special text the minimum shows as a number again.
    Edit->SetSpecialValueText(QString());
    EXPECT_EQ(Edit->text(), "0");
}

// The fixture leaves both bounds at 0, so leaving keeps even a large negative value.
TEST_F(SpinEditWindow, EqualBoundsAcceptAnyValueOnLeaving) {
    Edit->setText("-987654");
    SendFocusOut(Edit);
    EXPECT_EQ(Edit->text(), "-987654");
    EXPECT_DOUBLE_EQ(Edit->Value(), -987654);
}

// Focus gained by Tab or by OtherFocusReason selects the whole text; focus gained by the mouse
// leaves it unselected. The events go straight to the edit.
TEST_F(SpinEditWindow, EnteringByKeyboardSelectsAllButAClickDoesNot) {
    Edit->SetValue(1234);
    Edit->deselect();
    QFocusEvent byTab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Edit, &byTab);
    EXPECT_EQ(Edit->selectedText(), "1234");

    Edit->deselect();
    QFocusEvent byOther(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(Edit, &byOther);
    EXPECT_EQ(Edit->selectedText(), "1234") << "the spin button gives the focus this way";

    Edit->deselect();
    QFocusEvent byMouse(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(Edit, &byMouse);
    EXPECT_TRUE(Edit->selectedText().isEmpty());
}

// A fresh dialog is made for each key because the previous one has closed. Return reaches the
// default OK button and accepts, and Escape rejects. Neither key changes the edit's text. The
// dialog is shown rather than exec'd, so no nested loop is started and the result is read straight
// after.
TEST(SpinEditInDialog, EnterAndEscapeReachTheDialog) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        QDialog dialog;
        auto* edit = new TMySpinEdit(&dialog);
        auto* ok = new QPushButton("OK", &dialog);
        ok->move(0, 40);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(edit, key);
        EXPECT_EQ(dialog.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(edit->text(), "0");
    }
}

// The button is square, and a click near its top-left corner is the upper half, stepping up once
// to 1. Two clicks near the bottom-right step down to -1; nothing clamps because both bounds are
// 0. After each release the state is back to sbNotDown.
TEST_F(SpinEditWindow, DiagonalButtonStepsByHalf) {
    TMySpinButton* button = Edit->DiagonalButton();
    ASSERT_NE(button, nullptr);
    const int side = button->width();
    EXPECT_EQ(button->height(), side) << "the button in the edit is square";
    QSignalSpy top(Edit, &TMySpinEdit::TopClick);
    QSignalSpy bottom(Edit, &TMySpinEdit::BottomClick);

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(Edit->text(), "1");
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(side - 2, side - 2));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(side - 2, side - 2));
    EXPECT_EQ(Edit->text(), "-1");
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(bottom.count(), 2);
    EXPECT_EQ(button->State(), TMySpinButton::sbNotDown);
}

// processEvents lets the resize reach the layout before the geometry is read. The diagonal
// button's container must sit inside the edit, within three pixels of its right edge, and the
// right text margin must be the container's width plus 2. Switching to the standard kind destroys
// the diagonal button and uses the same margin rule.
TEST_F(SpinEditWindow, ButtonSitsInsideTheRightEdgeAndTextStopsBeforeIt) {
    Window.resize(200, 80);
    QApplication::processEvents();
    const QWidget* container = Edit->DiagonalButton()->parentWidget();
    const QRect inEdit = container->geometry();
    EXPECT_LE(inEdit.right(), Edit->width() - 1);
    EXPECT_GE(inEdit.top(), 0);
    EXPECT_LE(inEdit.bottom(), Edit->height() - 1);
    EXPECT_GE(inEdit.right(), Edit->width() - 4);
    EXPECT_EQ(Edit->textMargins().right(), container->width() + 2);

    Edit->SetButtonKind(TMySpinEdit::bkStandard);
    ASSERT_NE(Edit->StandardButton(), nullptr);
    EXPECT_EQ(Edit->DiagonalButton(), nullptr);
    EXPECT_LE(Edit->StandardButton()->width(), 15);
    EXPECT_EQ(Edit->textMargins().right(), Edit->StandardButton()->width() + 2);
}

// Two clicks one pixel from the top step up to 2, and one click near the bottom steps down to 1.
// After each click the up-down's position is back at 0.
TEST_F(SpinEditWindow, StandardButtonStepsUpAndDown) {
    Edit->SetButtonKind(TMySpinEdit::bkStandard);
    TRxUpDown* upDown = Edit->StandardButton();
    ASSERT_NE(upDown, nullptr);
    QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(upDown->width() / 2, 1));
    QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(upDown->width() / 2, 1));
    EXPECT_EQ(Edit->text(), "2");
    QTest::mouseClick(upDown, Qt::LeftButton, {},
                      QPoint(upDown->width() / 2, upDown->height() - 2));
    EXPECT_EQ(Edit->text(), "1");
    EXPECT_EQ(upDown->Position(), 0) << "the position goes back to 0 after each click";
}

// Asking for a height of 4 is overridden: the edit stays at least MinHeight tall, and MinHeight is
// at least the font's height plus 5.
TEST_F(SpinEditWindow, HeightNeverFallsBelowTheFontsNeed) {
    Edit->resize(Edit->width(), 4);
    EXPECT_GE(Edit->height(), Edit->MinHeight());
    EXPECT_GE(Edit->MinHeight(), Edit->fontMetrics().height() + 5);
}

// The diagonal runs from the top-right to the bottom-left corner: (19,0), (0,19) and (10,10) count
// as top and (11,10) as bottom. On a 40 by 10 button it is stretched corner to corner, so (30,1)
// is above it and (30,5) below.
TEST(SpinButton, DiagonalDecidesTheHalf) {
    TMySpinButton button;
    ASSERT_EQ(button.size(), QSize(20, 20));
    struct {
        QPoint point;
        TMySpinButton::TSpinButtonState half;
    } const cases[] = {
        {{0, 0}, TMySpinButton::sbTopDown},      {{19, 0}, TMySpinButton::sbTopDown},
        {{0, 19}, TMySpinButton::sbTopDown},     {{10, 10}, TMySpinButton::sbTopDown},
        {{11, 10}, TMySpinButton::sbBottomDown}, {{19, 19}, TMySpinButton::sbBottomDown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(button.HalfAt(c.point), c.half) << c.point.x() << "," << c.point.y();
    }
    button.resize(40, 10); // not square: the same diagonal, corner to corner
    EXPECT_EQ(button.HalfAt({30, 1}), TMySpinButton::sbTopDown);
    EXPECT_EQ(button.HalfAt({30, 5}), TMySpinButton::sbBottomDown);
}

// The click fires on the press itself. While the button is held, the sunken look follows the
// pointer: it is shown only over the half where the press began and dropped over the other half or
// outside. Releasing outside clicks nothing further.
TEST(SpinButton, DraggingShowsThePressOnlyOverTheHalfWhereItBegan) {
    TMySpinButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy top(&button, &TMySpinButton::TopClick);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(button.State(), TMySpinButton::sbTopDown);
    EXPECT_EQ(top.count(), 1);
    QTest::mouseMove(&button, QPoint(16, 16)); // the other half
    EXPECT_EQ(button.State(), TMySpinButton::sbNotDown);
    QTest::mouseMove(&button, QPoint(4, 3));
    EXPECT_EQ(button.State(), TMySpinButton::sbTopDown);
    QTest::mouseMove(&button, QPoint(40, 3)); // outside
    EXPECT_EQ(button.State(), TMySpinButton::sbNotDown);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 3));
    EXPECT_EQ(button.State(), TMySpinButton::sbNotDown);
    EXPECT_EQ(top.count(), 1) << "dragging clicks nothing";
}

// The press clicks at once and starts the repeat timer with the first delay. After the first
// repeat its interval has changed to the faster one. ASSERT ends the test if the repeats never
// come.
TEST(SpinButton, HeldButtonRepeatsAfterTheFirstDelayThenFaster) {
    TMySpinButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy bottom(&button, &TMySpinButton::BottomClick);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(bottom.count(), 1) << "a click at once";
    ASSERT_NE(button.RepeatTimer(), nullptr);
    EXPECT_TRUE(button.RepeatTimer()->isActive());
    EXPECT_EQ(button.RepeatTimer()->interval(), TMySpinButton::FirstRepeatDelayMs);

    ASSERT_TRUE(WaitInEventLoop([&] { return bottom.count() >= 2; }));
    EXPECT_EQ(button.RepeatTimer()->interval(), TMySpinButton::RepeatIntervalMs);
    ASSERT_TRUE(WaitInEventLoop([&] { return bottom.count() >= 4; }));

    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(16, 16));
    const int afterRelease = bottom.count();
    // A stopped timer times out no more (stopping it also drops a tick already queued), so
    // with every timer of the button stopped and the queue delivered nothing clicks any more.
    EXPECT_FALSE(button.RepeatTimer()->isActive());
    // Every QTimer child is checked, not only RepeatTimer, before posted events and the queue are
    // delivered and the count is compared.
    for (const QTimer* timer : button.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << timer->interval();
    EXPECT_EQ(button.State(), TMySpinButton::sbNotDown);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bottom.count(), afterRelease);
}

// Each pressed half draws differently from the normal button and from the other half, and after
// release the image matches the normal one again.
TEST(SpinButton, PressedHalfLooksSunken) {
    TMySpinButton button;
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    const QImage normal = button.grab().toImage();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(3, 3));
    const QImage upperDown = button.grab().toImage();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(16, 16));
    const QImage lowerDown = button.grab().toImage();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_NE(normal, upperDown);
    EXPECT_NE(normal, lowerDown);
    EXPECT_NE(upperDown, lowerDown);
    EXPECT_EQ(button.grab().toImage(), normal);
}

TEST(SpinButton, PressGivesTheFocusControlTheFocus) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    auto* button = new TMySpinButton(&window);
    edit->move(0, 0);
    other->move(0, 30);
    button->move(0, 60);
    button->SetFocusControl(edit);
    window.show();
    // Focus only goes to widgets of the active window, so the window is activated and awaited
    // before any focus is checked.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(edit->hasFocus());

    // The button's focus control is null once the edit is destroyed; the last click has no
    // expectation and only has to complete with no focus control set.
    delete edit; // a destroyed focus control is forgotten
    EXPECT_EQ(button->FocusControl(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
}

} // namespace
