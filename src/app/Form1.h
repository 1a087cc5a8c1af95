// Form1: Velmora's main window. It holds the file list, the frames-per-second
// field, the output choice, the progress bar and the push buttons, and hosts
// the conversion core: "Start Converting" runs the core's batch runner with
// this window as its host.
#pragma once

#include <QMainWindow>
#include <QCursor>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <QString>
#include <QTreeWidget>

#include <atomic>
#include <thread>

#include "app/BackgroundReader.h"
#include "app/RunHost.h"
#include "conversion/ClipDetails.h"
#include "engine/GifPreview.h"
#include "conversion/BatchConverter.h"
#include "conversion/ConversionHost.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
#include <QProgressBar>
class QPushButton;
class QRadioButton;
class QSlider;

namespace velmora {

// A progress bar that shows its caption as it is: QProgressBar's format
// would read "%p", "%v" and "%m" in a file name as placeholders.
class CaptionProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    void SetCaption(const QString& caption) {
        m_caption = caption;
        update();
    }
    const QString& Caption() const { return m_caption; }
    QString text() const override { return m_caption; }

private:
    QString m_caption;
};

// The file list: a light hint where the list is empty.
class FileListView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window. As the host of the conversion core on its own thread it
// serves folder scans and its own handlers' error reports; a run of "Start
// Converting" works on a thread of its own through a RunHost, which carries
// what needs the window back to it.
class Form1 : public QMainWindow, public ConversionHost, private ProgressBar {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // ConversionHost
    int32_t EntryCount() override;
    std::string EntryText(int32_t nEntry) override;
    OutputPlace OutputPlaceChoice() override;
    std::string OutputFolderText() override;
    std::string FramesPerSecondText() override;
    velmora::ProgressBar& Progress() override { return *this; }
    void SetBusy(bool busy) override;
    // Busy while the pointer shows it, and for the whole of a run.
    bool IsBusy() override { return m_busy || m_running; }
    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;
    void ShowErrorReport(const std::string& text) override;
    std::string SupportAddress() override;
    void PumpEvents() override;
    bool ChooseAviCompression(AviCompressionOptions& options) override;
    ConversionOptions GifOptions() override;

    // A run, as its worker tells it: an entry's turn, its progress in
    // percent, a message kept for it (instead of a box), its outcome.
    void EntryIsConverting(int32_t nEntry);
    void EntryIsNamed(int32_t nEntry, const std::string& outputPath, bool replacing);
    void EntryProgress(int32_t nEntry, int percent);
    void NoteForEntry(int32_t nEntry, const std::string& text);
    void EntryHasFinished(int32_t nEntry, const EntryOutcome& outcome);
    // The compression dialog of a run: the choice, and whether it serves
    // every movie of the run; false when cancelled.
    // Without asking when "Ask how to store their images" is off: the choice
    // stored when the dialog's "Don't ask again" was ticked.
    virtual bool ChooseAviCompressionForRun(AviCompressionOptions& options, bool& everyMovie);
    bool IsRunning() const { return m_running; }
    // Runs what the run's thread has handed to the window.
    Q_INVOKABLE void RunQueuedCalls() { m_runCalls.RunQueued(); }

    // Adds a path as the new last entry of the file list.
    void AddEntry(const QString& path);
    // Adds the paths not in the list yet, in order, and says how many were.
    void AddNewEntries(const QStringList& paths);
    QStringList Entries() const;
    BatchConverter& Converter() { return m_converter; }

    // The controls, by role; each carries its classic name as its object
    // name, which the skin and the tests select on.
    FileListView* fileList = nullptr;
    QGroupBox* fpsGroup = nullptr;
    QLineEdit* fpsText = nullptr;
    QGroupBox* saveGroup = nullptr;
    QRadioButton* saveToFolderOption = nullptr;
    QRadioButton* saveBesideOption = nullptr;
    QWidget* folderRow = nullptr;
    QLineEdit* outputFolderText = nullptr;
    QPushButton* addFilesButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* samplesButton = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* openFolderButton = nullptr;
    CaptionProgressBar* progressBar = nullptr;
    QLabel* summaryLabel = nullptr;
    QCheckBox* keepGoingCheck = nullptr;
    QCheckBox* convertAgainCheck = nullptr;  // also entries converted with these options
    QCheckBox* askCompressionCheck = nullptr;  // ask how SWF images are stored
    QComboBox* moviesChoice = nullptr;         // SWF movies: their JPEG images, or drawn as they play
    // The details pane.
    QWidget* detailsPane = nullptr;
    QLabel* thumbnailLabel = nullptr;
    QLabel* detailsLabel = nullptr;
    QWidget* trimGroup = nullptr;  // the part of a video to convert
    QLineEdit* trimStartText = nullptr;
    QLineEdit* trimEndText = nullptr;
    QSlider* trimStartSlider = nullptr;
    QSlider* trimEndSlider = nullptr;
    QPushButton* previewButton = nullptr;
    QLabel* previewLabel = nullptr;   // plays the preview
    QLabel* estimateLabel = nullptr;  // the whole GIF's size, about
    // The GIF options.
    QGroupBox* gifGroup = nullptr;
    QComboBox* qualityChoice = nullptr;  // Classic (the detailed choices below), Best, Small file
    QLineEdit* fitWithinText = nullptr;  // megabytes a video's GIF may take; empty: no limit
    QComboBox* coloursChoice = nullptr;
    QComboBox* ditheringChoice = nullptr;
    QCheckBox* storeChangesCheck = nullptr;
    QLineEdit* maxWidthText = nullptr;
    QLineEdit* videoRateText = nullptr;
    QComboBox* speedChoice = nullptr;
    QComboBox* playsChoice = nullptr;

public slots:
    void AddFiles();
    void StartConverting();
    void AddFolder();
    void LoadSamples();
    void ClearList();
    void BrowseOutputFolder();
    void StopConverting();
    void OpenOutputFolder();
    void OutputPlaceChanged();
    void RemoveSelectedEntry();
    // Moves the current entry one place up (-1) or down (1): Ctrl+Up, Ctrl+Down.
    void MoveCurrentEntry(int step);

    // Whether an entry's text equals `text` exactly.
    bool IsInFileList(const QString& text) const;
    // Adds dropped paths: a folder adds every file of its tree, a file itself.
    void AddDroppedPaths(const QStringList& paths);
    // Adds the paths the program was started with (from a file manager), as
    // drops, relative ones from the current folder.
    void AddCommandLinePaths(const QStringList& paths);

    // The application title that titles message boxes: the product name less
    // its last word, shortened word by word to at most 40 characters; a name
    // of one word stays whole.
    static QString ApplicationTitleFor(const QString& productName);

protected:
    // The dialogs, each a function a test can answer instead of a user.
    // The folder picker; empty text when cancelled.
    virtual QString BrowseForFolder(const QString& prompt, const QString& initialFolder);
    // The multi-select file dialog: the chosen paths, none when cancelled.
    virtual QStringList GetOpenFileNames(const QString& title, const QString& filters, const QString& initialFolder);
    // The input box: the answer, empty when cancelled.
    virtual QString InputBox(const QString& prompt, const QString& defaultText);
    virtual bool AskYesNo(const QString& question);
    // The compression dialog, its fields starting from `options`: false when
    // cancelled.
    virtual bool AskAviCompression(AviCompressionOptions& options, bool& everyMovie, bool& dontAsk);
    // Shows a folder in the desktop's file browser; opens a file in the
    // desktop's viewer. False when no program is set up for it.
    virtual bool OpenFolder(const QString& path);
    virtual bool OpenFile(const QString& path);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // ProgressBar
    void SetCaption(const std::string& caption) override;
    void SetMax(int32_t value) override;
    void SetValue(int32_t value) override;
    std::string Caption() override;
    int32_t Value() override;

    void BuildControls();
    QWidget* BuildFileList(QWidget* parent);
    QLayout* BuildListButtons(QWidget* parent);
    QLayout* BuildOptions(QWidget* parent);
    QWidget* BuildGifOptions(QWidget* parent);
    void BuildProgressAndStart(QWidget* parent, QBoxLayout* layout);
    void ConnectControls();
    void ApplySkin();
    void LoadCursors();
    void StartUp();
    void RecordSampleFiles();
    void DragEntryTo(const QPoint& position);
    void RestoreGifOptions();
    // Enables the detailed colour choices when the quality is the classic one.
    void ShowQualityChoice();
    void ShowMoviesChoice();
    void RunEnded(const RunSummary& summary, bool stopped);
    static AviCompressionOptions StoredAviCompression();
    // What a conversion's result depends on besides its input, and what
    // tells whether the input changed.
    QString OptionsFingerprint();
    static QString InputStamp(const QTreeWidgetItem* item);
    // Roles of an entry's status: what it was converted with, and its input then.
    static constexpr int kConvertedWith = Qt::UserRole + 1;
    static constexpr int kInputStamp = Qt::UserRole + 2;
    // Roles of an entry's path: the part to convert, in seconds (no end: to the end).
    static constexpr int kTrimStart = Qt::UserRole + 3;
    static constexpr int kTrimEnd = Qt::UserRole + 4;
    void ShowTrim(QTreeWidgetItem* item, const ClipDetails* details);
    void SetTrim(QTreeWidgetItem* item, double start, double end);
    void TrimEdited();
    void TrimPicked();
    // The preview of the selected entry's GIF, made on a thread of its own.
    void Preview();
    bool PreviewWanted(const QString& path) const;  // the entry's preview is still the one asked for
    void PreviewShown(const QString& path, const QString& gif);
    void PreviewMade(const QString& path, const QString& gif, const GifPreview& preview);
    void ShowPreviewMovie(const QString& gif);
    void ClearPreview();
    void OptionsChanged();
    // True, saying so, when a run is under way: the list stays as the run took it.
    bool RefusedDuringARun();
    QTreeWidgetItem* RunItem(int32_t nEntry) const;
    QWidget* BuildDetails(QWidget* parent);
    // The details pane: the selected entry's details, read off the window's
    // thread the first time and kept.
    void ShowDetails(QTreeWidgetItem* item);
    void DetailsRead(const QString& path, const ClipDetails& details);
    void ShowReadDetails(const ClipDetails& details);
    const ClipDetails* KnownDetails(const QString& path) const;  // null: not read yet
    static constexpr int kThumbnailSide = 200;
    void EntryActivated(QTreeWidgetItem* item);

    BatchConverter m_converter{*this};  // the document the window owns
    WindowCalls m_runCalls{*this};  // also the details reader's results
    QHash<QString, ClipDetails> m_details;  // by path
    QTemporaryDir m_scratch;            // the previews
    int m_previews = 0;
    std::atomic<int> m_previewWanted = 0;  // moves on when a preview under way is no longer wanted
    QString m_previewFor;               // the entry whose preview is on show
    QTimer m_previewAgain;              // a preview made again once options settle
    BackgroundReader m_detailsReader;  // after the calls it posts to, so that it stops first
    BackgroundReader m_previewMaker;
    std::thread m_run;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_runDone = false;
    bool m_running = false;
    std::vector<QTreeWidgetItem*> m_runItems;  // the entries of the run, by number
    QString m_runFingerprint;                  // the run's options
    QString m_lastResultFolder;
    bool m_busy = false;
    bool m_closing = false;
    bool m_mouseDown = false;
    bool m_sized = false;  // fitted to its controls when first shown
    QTreeWidgetItem* m_dragSource = nullptr;
    QString m_title;
    QCursor* m_dragCursor = nullptr;
};

}  // namespace velmora
