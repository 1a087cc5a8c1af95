// Form1: Velmora's main window. It holds the file list, the frames-per-second
// field, the output choice, the progress bar and the push buttons, and hosts
// the conversion core: "Start Converting" runs the core's batch runner with
// this window as its host.
#pragma once

#include <QMainWindow>
#include <QCursor>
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
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton5_Click();
    void PushButton4_Click();
    void PushButton7_Click();
    void Option_Click();
    void RemoveSelectedEntry();

    // Whether an entry's text equals `text` exactly.
    bool IsInFileList(const QString& text) const;
    // Adds dropped paths: a folder adds every file of its tree, a file itself.
    void AddDroppedPaths(const QStringList& paths);

    // The application title that titles message boxes: the product name less
    // its last word, shortened word by word to at most 40 characters; a name
    // of one word stays whole.
    static QString ApplicationTitleFor(const QString& productName);

protected:
    // The dialogs, each a function a test can answer instead of a user.
    // The folder picker; empty text when cancelled.
    virtual QString BrowseForFolder(const QString& prompt, const QString& initialFolder);
    // The multi-select file dialog: the chosen paths, none when cancelled.
    virtual QStringList GetOpenFileNames(const QString& title, const QString& filters);
    // The input box: the answer, empty when cancelled.
    virtual QString InputBox(const QString& prompt, const QString& defaultText);
    virtual bool AskYesNo(const QString& question);
    // Shows a folder in the desktop's file browser.
    virtual void OpenFolder(const QString& path);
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
    void LoadCursors();
    void Form_Load();
    void RecordSampleFiles();
    void ListView1_MouseMove(const QPoint& position);

    BatchConverter m_converter{*this};
    bool m_busy = false;
    bool m_closing = false;
    bool m_mouseDown = false;
    QTreeWidgetItem* m_dragSource = nullptr;
    QString m_title;
    QCursor* m_dragCursor = nullptr;
};

}  // namespace velmora
