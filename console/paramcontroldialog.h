#pragma once
// The modal dialog "参数及控制" for the console's current device: mouse jiggle, cursor correction
// with its check image, restart, and the MPR load test (four CH9329 mouse frames in turn, 500 a
// second by the clock, until stopped; paced and written on a thread of their own). It reaches the
// device only through the console. GUI thread only.

#include <QDialog>

#include <memory>

class QCheckBox;
class QPushButton;
class QTimer;
class MprPacer;
class OrbelVideo;

class ParamControlDialog : public QDialog
{
    Q_OBJECT
public:
    ParamControlDialog(QWidget *parent, OrbelVideo *video);
    ~ParamControlDialog() override;

    void startMprTest();
    // Stops the test; a stop right after a press sends its release first, so no button stays down.
    void stopMprTest();
    // While the test runs: ends it when the link is gone.
    void onMprTestTimerTick();
    void updateMprTestButtonText();
    // Asks the device for fresh information and sets the boxes as on construction; nothing calls it.
    void initStateFromDevice();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildSections();
    void setBoxesFromConsole();
    void connectHandlers();
    void onMouseJiggleToggled(bool checked);
    void stopMprTestWithWarning(const QString &text);

    OrbelVideo *video = nullptr;
    QCheckBox *mouseJiggleCheck = nullptr;
    QCheckBox *cursorCorrectionCheck = nullptr;
    QPushButton *testButton = nullptr;
    QPushButton *restartButton = nullptr;
    QPushButton *mprButton = nullptr;
    QTimer *mprTimer = nullptr;
    std::unique_ptr<MprPacer> mprPacer;
    bool mprRunning = false;
};
