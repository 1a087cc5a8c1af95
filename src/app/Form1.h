// Form1: Velmora's main window. It holds the file list, the frames-per-second
// field, the output choice, the progress bar and the push buttons, and hosts
// the conversion core: "Start Converting" runs the core's batch runner with
// this window as its host.
#pragma once

#include <QMainWindow>
#include <QString>

#include "conversion/BatchConverter.h"
#include "conversion/ConversionHost.h"

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class Form1 : public QMainWindow, public ConversionHost, private ProgressBar {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // ConversionHost
    int32_t EntryCount() override;
    std::string EntryText(int32_t nEntry) override;
    bool IsOption1Selected() override;
    bool IsOption2Selected() override;
    std::string Text1Text() override;
    std::string TxtFPSText() override;
    velmora::ProgressBar& Progress() override { return *this; }
    void SetBusy(bool busy) override;
    bool IsBusy() override { return m_busy; }
    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    void ShowErrorReport(const std::string& text) override;
    std::string SupportAddress() override;
    void PumpEvents() override;
    bool AVISaveOptions(AviCompressionOptions& options) override;

    // Adds a path as the new last entry of the file list.
    void AddEntry(const QString& path);
    QStringList Entries() const;
    BatchConverter& Converter() { return m_converter; }

    // The controls, named as the window has always named them.
    QTreeWidget* ListView1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* txtFPS = nullptr;
    QGroupBox* Frame2 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QWidget* Frame4 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

public slots:
    void PushButton2_Click();
    void PushButton4_Click();
    void PushButton7_Click();
    void Option_Click();
    void RemoveSelectedEntry();

protected:
    // The folder picker; empty text when cancelled.
    virtual QString BrowseForFolder(const QString& prompt, const QString& initialFolder);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ProgressBar
    void SetCaption(const std::string& caption) override;
    void SetMax(int32_t value) override;
    void SetValue(int32_t value) override;
    std::string Caption() override;
    int32_t Value() override;

    void BuildControls();
    void ApplySkin();
    void Form_Load();
    void ListView1_MouseMove(const QPoint& position);

    BatchConverter m_converter{*this};
    bool m_busy = false;
    bool m_closing = false;
    bool m_mouseDown = false;
    QTreeWidgetItem* m_dragSource = nullptr;
};

}  // namespace velmora
