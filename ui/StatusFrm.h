#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class TMyGauge;

// The progress form of the long operations: the current step, a percentage gauge, the
// estimated time left in the title bar, and Cancel. Shown without a modal loop; the main
// window feeds it between polls.
class TfrmStatus : public QDialog {
    Q_OBJECT

public:
    // File time now, in 100-ns units; replaceable so that a test can set the clock.
    using TClock = std::function<std::int64_t()>;

    explicit TfrmStatus(QWidget* mainWindow = nullptr);

    // Percentage 0 to 100; ignored when equal to the last one set. 0 restarts the clock.
    void SetProgress(float percent);
    float GetProgress() const { return FProgress; }

    // Set on show; the main window clears it before it hides the form.
    bool KeepFocus() const { return FKeepFocus; }
    void SetKeepFocus(bool keep) { FKeepFocus = keep; }

    void SetClock(TClock clock);

    // The caption for a progress after elapsed seconds: the application's title, and with
    // 0 < percent < 100 and elapsed > 0 the estimate "EstimTimeStr: h:mm:ss" after it.
    static QString EstimateCaption(float percent, double elapsedSeconds);

    QLabel* lbStatus = nullptr;
    TMyGauge* mgProgress = nullptr;
    QPushButton* Button1 = nullptr;

signals:
    // Cancel was pressed: the main window sets its cancel-request flag. The button stays
    // disabled until the main window enables it for the next operation.
    void CancelClicked();
    // The form was asked to close while nothing could be cancelled (Cancel disabled): it
    // stayed up, came to the front and beeped.
    void CloseRefused();

public slots:
    void reject() override; // Escape is Cancel; the form never closes itself

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The title bar's close, Alt+F4 and the window menu's Close of any window manager.
    void closeEvent(QCloseEvent* event) override;
    // The main window's restore brings back a form minimised with it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button1Click();
    // Every way of closing the form is its Cancel button; while that is disabled the
    // close is refused where the user sees it.
    void CloseRequested();
    void RefuseClose();
    // The form is the one view of a running operation: minimised on its own it comes back.
    // Minimised with the program (some window managers minimise the whole group from the
    // form's own title bar) it stays down and returns with the main window.
    void RestoreUnlessProgramMinimised();
    bool ProgramMinimised() const;

    TClock FClock;
    std::int64_t FStartTime = 0;
    float FProgress = 0;
    bool FKeepFocus = false;
};
