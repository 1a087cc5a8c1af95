/*
 * Builds and drives the main window of a batch converter from video files and SWF movies to
 * animated GIFs. The window holds a file list with a details pane, the list buttons, the SWF and
 * save options, the GIF options, a progress bar and the start and stop buttons. Choosing an entry
 * asks m_detailsReader for its details, which come back through m_runCalls to DetailsRead and feed
 * the trim controls and the preview; previews are made by m_previewMaker and are cancelled by
 * raising m_previewWanted. StartConverting gathers the entries that need work into m_runItems and
 * runs a BatchConverter through a RunHost on the std::thread m_run; RunItem maps the 1-based entry
 * numbers the Entry… callbacks receive onto m_runItems, and RunEnded closes the run. Settings are
 * read in StartUp and saved as each control changes, and while m_running is set the list and its
 * parts refuse changes.
 */
#include "app/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPainter>
#include <QShortcut>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QIcon>
#include <QInputDialog>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QScreen>
#include <QSplitter>
#include <QSignalBlocker>
#include <QSlider>
#include <QMovie>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "app/AviCompressionDialog.h"
#include "conversion/ClipDetails.h"
#include "engine/GifPreview.h"
#include "imaging/cDIB.h"
#include "app/NumberFieldValidator.h"
#include "app/RunHost.h"
#include "app/SampleFiles.h"
#include "app/Settings.h"
#include "conversion/FolderScan.h"
#include "conversion/FileRoutines.h"
#include "conversion/TextParsing.h"
#include "conversion/ErrorReport.h"
#include "imaging/VbError.h"
#include "imaging/Dither.h"

namespace velmora {

namespace {

// Used as the window title and passed to ApplicationTitleFor for m_title, the caption of every
// message box and input dialog; it has no space, so the caption is this name unchanged.
constexpr const char* kProductName = "Velmora";
constexpr const char* kListTooltip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.";
// Rows from the list's top or bottom edge within which dragging an entry scrolls.
constexpr int kScrollMargin = 20;

// QString::fromStdString reads the bytes as UTF-8, so texts from the conversion code should be
// UTF-8.
QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The file dialog's filters: every kind the list converts, then one per kind.
QString AddFilesFilters() {
    // Each pair is a filter's name and its space-separated patterns; the order here is the order
    // of the filters after the combined one.
    static const std::pair<const char*, const char*> kinds[] = {
        {"AVI Files", "*.avi"},
        {"SWF Files", "*.swf"},
        {"MPEG-4 and QuickTime videos", "*.mp4 *.m4v *.mov *.3gp"},
        {"Matroska and WebM videos", "*.mkv *.webm"},
        {"MPEG videos and transport streams", "*.mpg *.mpeg *.ts *.m2ts"},
        {"Windows Media videos", "*.wmv *.asf"},
        {"Flash and Ogg videos", "*.flv *.ogv"},
        {"Animated GIF images", "*.gif"},
    };
    // all gathers the patterns for the first, combined filter, and each gathers one "name
    // (patterns)" filter per kind.
    QStringList all, each;
    for (const auto& [name, patterns] : kinds) {
        all << patterns;
        each << QString("%1 (%2)").arg(name, patterns);
    }
    // The result reads "All supported files (*.avi *.swf … *.gif);;AVI Files (*.avi);;SWF Files
    // (*.swf);;…"; the file dialog uses ";;" as the separator between filters and picks the first
    // filter by default, so every supported kind shows at once.
    return QString("All supported files (%1);;").arg(all.join(' ')) + each.join(";;");
}

// A label for a field, its mnemonic giving the field the focus.
QLabel* LabelFor(const QString& text, QWidget* field, QWidget* parent) {
    // The text may hold an "&" mnemonic, as in "&Quality"; its Alt key then moves the focus to the
    // buddy field.
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

// A row of labelled fields, 16 pixels apart; the caller adds what follows.
QHBoxLayout* FieldRow(QWidget* parent, std::initializer_list<std::pair<const char*, QWidget*>> fields) {
    // Spacing goes only between pairs, so two fields give label, field, 16 pixels, label, field,
    // and the caller may still add a stretch or more widgets.
    auto* row = new QHBoxLayout();
    for (const auto& [label, field] : fields) {
        if (row->count() > 0) row->addSpacing(16);
        row->addWidget(LabelFor(label, field, parent));
        row->addWidget(field);
    }
    return row;
}

// The desktop folder when there is one, else the pictures folder, else the
// home folder, with a trailing separator.
QString DefaultOutputFolder() {
    // Each location is tried in turn; writableLocation may give an empty string or a folder that
    // does not exist, so both are checked before a folder is taken.
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists()) return folder + "/";
    }
    // Falls back to the home folder, which needs no existence check; the "/" keeps the text ending
    // in a separator as BrowseOutputFolder also does.
    return QDir::homePath() + "/";
}

// A message box sized for its text in the skin's font: the box measures its
// label before the style sheet's font applies, which cuts longer texts. Wide
// enough for a short text not to cut the box's own title; longer ones wrap.
void FitMessageBox(QMessageBox& box) {
    // The box's text label is found by the object name QMessageBox gives it; where no such child
    // exists the box keeps its own sizing.
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label) return;
    // Polishing the box and then the label first applies the style sheet, so that fontMetrics
    // below measures the font the text is drawn in.
    box.ensurePolished();
    label->ensurePolished();
    // The width is the text's one-line width plus 8 pixels, held between 220 and 480: a 300-pixel
    // text gets 308, a 100-pixel text 220, and a 1000-pixel text 480, wrapping onto several lines.
    const int width = std::clamp(label->fontMetrics().horizontalAdvance(label->text()) + 8, 220, 480);
    label->setMinimumWidth(width);
    // The height is taken for that width, so a wrapped text gets room for all its lines rather
    // than the single line the box measured.
    label->setMinimumHeight(label->heightForWidth(width));
}

}  // namespace

// The placeholder is drawn after the tree's own painting, on the viewport, and only while the list
// has no entries.
void FileListView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, "Drop video files or folders here");
}

// The widgets must exist before StartUp fills them from the settings, so the build comes first.
Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    BuildControls();
    StartUp();
}

// m_closing makes PumpEvents throw ConversionAborted and makes RunEnded skip its summary; the run
// thread sets m_runDone only after posting RunEnded, so the loop ends once that post is made.
Form1::~Form1() {
    // A run still working is stopped; it may be waiting for this thread, so
    // events run until it is done.
    if (m_run.joinable()) {
        m_stop = true;
        m_closing = true;  // what the run's end would show is not shown
        while (!m_runDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The run's end, among those events, may have joined it already.
        if (m_run.joinable()) m_run.join();
    }
    // Raising the counter makes a preview still being made throw Outdated at its next frame check,
    // so it deletes its file and no longer posts results to this window.
    ++m_previewWanted;
    // m_dragCursor is owned here: LoadCursors allocates it with new and replaces it by deleting
    // the old one.
    delete m_dragCursor;
}

// The order of the build calls is the top-to-bottom order of the window; ConnectControls runs last
// because it connects signals of widgets each build method creates.
void Form1::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("central");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    // The list, and beside it the selected entry's details.
    auto* listAndDetails = new QSplitter(Qt::Horizontal, central);
    listAndDetails->setObjectName("listAndDetails");
    listAndDetails->setChildrenCollapsible(false);
    listAndDetails->addWidget(BuildFileList(listAndDetails));
    listAndDetails->addWidget(BuildDetails(listAndDetails));
    // The list takes three quarters of the splitter's spare width and the details pane one
    // quarter.
    listAndDetails->setStretchFactor(0, 3);
    listAndDetails->setStretchFactor(1, 1);
    layout->addWidget(listAndDetails, 1);
    layout->addLayout(BuildListButtons(central));
    layout->addLayout(BuildOptions(central));
    layout->addWidget(BuildGifOptions(central));
    BuildProgressAndStart(central, layout);
    // The controls scroll where the window is smaller than they are, so that
    // it fits small or scaled screens (a 1920 x 1080 screen at 200%).
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName("scroller");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);
    // This size holds only until the first show, where showEvent resizes the window to fit its
    // controls and the screen.
    resize(720, 760);  // made to fit the controls when first shown
    ConnectControls();
}

namespace {
// A status reads from its start ("Skipped: no JPEG images…"), where a path is
// shortened in its middle.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only the status column uses this delegate, so only there the end of the text is cut; the
    // list's own setting cuts the middle of the paths in the other columns.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};
}  // namespace

// Column 0 holds the input path and, in its data, kTrimStart and kTrimEnd; column 1 holds the
// status, with the GIF's path in Qt::UserRole, kConvertedWith and kInputStamp; column 2 holds the
// GIF's name, with whether it replaced a file in Qt::UserRole; column 3 shows the part.
QWidget* Form1::BuildFileList(QWidget* parent) {
    fileList = new FileListView(parent);
    fileList->setObjectName("ListView1");
    fileList->setColumnCount(4);
    fileList->setTextElideMode(Qt::ElideMiddle);
    fileList->setItemDelegateForColumn(1, new StatusDelegate(fileList));
    fileList->setRootIsDecorated(false);
    fileList->setUniformRowHeights(true);
    fileList->setAlternatingRowColors(true);
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList->setToolTip(kListTooltip);
    fileList->setMinimumHeight(220);
    // The name fills the list; the status keeps to the right.
    fileList->header()->setStretchLastSection(false);
    fileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    fileList->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    fileList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* remove = new QAction("&Remove from the list", fileList);
    connect(remove, &QAction::triggered, this, &Form1::RemoveSelectedEntry);
    fileList->addAction(remove);
    // The viewport's filter sees mouse presses, moves and drops, which the tree receives on its
    // viewport; the list's own filter sees key presses.
    fileList->viewport()->installEventFilter(this);
    fileList->installEventFilter(this);
    fileList->setAcceptDrops(true);
    fileList->viewport()->setAcceptDrops(true);
    // Drops are taken only by eventFilter, which consumes them; reordering by mouse is done by
    // DragEntryTo, not by Qt's own item dragging.
    fileList->setDragDropMode(QAbstractItemView::DropOnly);
    return fileList;
}

// The pane holds, from the top, the picture of the start, the preview movie in its place, the
// details text, the trim fields, the preview button and the estimate.
QWidget* Form1::BuildDetails(QWidget* parent) {
    detailsPane = new QWidget(parent);
    detailsPane->setObjectName("details");
    auto* layout = new QVBoxLayout(detailsPane);
    layout->setContentsMargins(6, 0, 0, 0);
    thumbnailLabel = new QLabel(detailsPane);
    thumbnailLabel->setObjectName("thumbnail");
    thumbnailLabel->setAlignment(Qt::AlignCenter);
    // The minimum height keeps a 4:3 picture of kThumbnailSide width from making the pane jump
    // when a picture arrives.
    thumbnailLabel->setMinimumSize(kThumbnailSide, kThumbnailSide * 3 / 4);
    detailsLabel = new QLabel("Select an entry to see what it holds.", detailsPane);
    detailsLabel->setObjectName("detailsText");
    detailsLabel->setWordWrap(true);
    detailsLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(thumbnailLabel);
    layout->addWidget(detailsLabel);
    // The part of a video to convert: typed, or picked on the sliders.
    trimGroup = new QWidget(detailsPane);
    trimGroup->setObjectName("trim");
    auto* trim = new QFormLayout(trimGroup);
    trim->setContentsMargins(0, 0, 0, 0);
    trimStartText = new QLineEdit(trimGroup);
    trimStartText->setPlaceholderText("the start");
    trimEndText = new QLineEdit(trimGroup);
    trimEndText->setPlaceholderText("the end");
    trimStartSlider = new QSlider(Qt::Horizontal, trimGroup);
    trimEndSlider = new QSlider(Qt::Horizontal, trimGroup);
    for (QLineEdit* text : {trimStartText, trimEndText})
        text->setToolTip("Seconds (12.5), minutes and seconds (1:05) or h:mm:ss.xx");
    trim->addRow(LabelFor("From", trimStartText, trimGroup), trimStartText);
    trim->addRow(trimStartSlider);
    trim->addRow(LabelFor("To", trimEndText, trimGroup), trimEndText);
    trim->addRow(trimEndSlider);
    // ShowTrim enables the trim fields once the selected entry's details are read and it is a file
    // that can be trimmed.
    trimGroup->setEnabled(false);
    trimGroup->setToolTip("The part of the video to convert. AVI files and SWF movies are converted whole.");
    layout->addWidget(trimGroup);
    // A few seconds of the GIF as the options make it, and its whole size.
    previewButton = new QPushButton("Pre&view", detailsPane);
    previewButton->setObjectName("preview");
    previewButton->setEnabled(false);
    previewButton->setToolTip("Converts a few seconds from the start of the part with these options, plays them,\n"
                              "and estimates the size of the whole GIF. Changing an option makes it again.");
    previewLabel = new QLabel(detailsPane);
    previewLabel->setObjectName("previewPicture");
    previewLabel->setAlignment(Qt::AlignCenter);
    previewLabel->setScaledContents(true);
    previewLabel->hide();
    estimateLabel = new QLabel(detailsPane);
    estimateLabel->setObjectName("estimate");
    estimateLabel->setWordWrap(true);
    layout->addWidget(previewButton);
    layout->addWidget(estimateLabel);
    // The preview plays in the place of the picture of the start.
    layout->insertWidget(layout->indexOf(thumbnailLabel) + 1, previewLabel);
    layout->addStretch(1);
    // The pane scrolls rather than make the window taller than the screen.
    auto* scroller = new QScrollArea(parent);
    scroller->setObjectName("detailsScroller");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(detailsPane);
    // 24 pixels beyond the picture leave room for the pane's 6-pixel left margin and a vertical
    // scroll bar.
    scroller->setMinimumWidth(kThumbnailSide + 24);
    return scroller;
}

namespace {

// A surface of 32 bits a pixel as a picture for the window.
QPixmap PixmapOf(const cDIB& surface) {
    // The QImage only wraps the surface's pixels, so copy() makes an image of its own before the
    // surface may go away; Format_RGB32 ignores each pixel's fourth byte.
    const QImage image(surface.lpBits(), surface.Width(), surface.Height(), surface.BytesPerScanline(),
                       QImage::Format_RGB32);
    return QPixmap::fromImage(image.copy());
}

// A read problem takes the whole text. A jpegImages of 0 or more marks a count of JPEG images,
// shown with the rate they play at; else a frame rate is shown with no decimals when whole, so 25
// gives "25" and 29.97 gives "29.97".
QString DetailsText(const ClipDetails& d) {
    if (!d.problem.empty()) return "Cannot be read: " + ToQ(d.problem);
    QStringList lines;
    lines << ToQ(d.kind);
    if (d.width > 0) lines << QString("%1 x %2 pixels").arg(d.width).arg(d.height);
    if (d.jpegImages >= 0) {
        lines << QString("%1 JPEG images, played at %2 a second").arg(d.jpegImages).arg(d.framesPerSecond);
    } else if (d.framesPerSecond > 0) {
        lines << QString("%1 frames a second").arg(d.framesPerSecond, 0, 'f', d.framesPerSecond == int(d.framesPerSecond) ? 0 : 2);
    }
    if (d.seconds > 0) lines << QString("%1 s").arg(d.seconds, 0, 'f', 2);
    // The frame count is called approximate unless it comes from counted JPEG images or from an
    // animated GIF.
    if (d.frames > 0) lines << QString("%1 frames%2").arg(d.frames).arg(d.jpegImages >= 0 || d.kind == "Animated GIF" ? "" : " (about)");
    return lines.join("\n");
}

}  // namespace

// Details read once are kept in m_details by path, so going back to an entry shows them at once
// without a second read.
void Form1::ShowDetails(QTreeWidgetItem* item) {
    if (!item) {
        thumbnailLabel->clear();
        detailsLabel->setText("Select an entry to see what it holds.");
        ShowTrim(nullptr, nullptr);
        return;
    }
    const QString path = item->text(0);
    if (const auto known = m_details.find(path); known != m_details.end()) {
        ShowReadDetails(*known);
        return;
    }
    thumbnailLabel->clear();
    detailsLabel->setText("Reading...");
    ShowTrim(nullptr, nullptr);
    bool ok = false;
    // The rate typed for SWF movies goes with the request, read with the user's decimal mark; text
    // that is no number gives 5.0, the field's default.
    const double fps = QLocale().toDouble(fpsText->text(), &ok);
    // The path and rate are copied into the request, because the request runs after this method
    // returns and the fields may change meanwhile.
    m_detailsReader.Request([this, path, fps = ok ? fps : 5.0] {
        const ClipDetails details = DescribeClip(path.toStdString(), {}, fps, kThumbnailSide);
        // The result goes back through m_runCalls to DetailsRead rather than being shown by the
        // reader itself.
        m_runCalls.Post([this, path, details] { DetailsRead(path, details); });
    });
}

// The details are kept even when the user has moved to another entry; they are shown only if the
// entry still selected is the one read.
void Form1::DetailsRead(const QString& path, const ClipDetails& details) {
    m_details.insert(path, details);
    if (fileList->currentItem() && fileList->currentItem()->text(0) == path) ShowReadDetails(details);
}

// Assumes the details belong to the current entry: ShowTrim is given the current item with them.
void Form1::ShowReadDetails(const ClipDetails& details) {
    if (details.thumbnail) thumbnailLabel->setPixmap(PixmapOf(*details.thumbnail));
    else thumbnailLabel->clear();
    detailsLabel->setText(DetailsText(details));
    ShowTrim(fileList->currentItem(), &details);
}

namespace {

// Seconds as the window writes them: 12.50, 1:05.00, 1:02:03.50.
QString TimeText(double seconds) {
    // The time is rounded to hundredths first: 65 gives 6500, so s is 65, m is 1 and the seconds
    // are padded to two digits, "1:05.00"; 12.5 gives "12.50"; 3723.5 gives h 1, m 2 and
    // "1:02:03.50".
    const auto hundredths = static_cast<int64_t>(std::llround(seconds * 100));
    const int64_t s = hundredths / 100, h = s / 3600, m = s / 60 % 60;
    const QString rest = QString("%1.%2").arg(s % 60, s >= 60 ? 2 : 1, 10, QChar('0')).arg(hundredths % 100, 2, 10, QChar('0'));
    if (h > 0) return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(rest);
    if (m > 0) return QString("%1:%2").arg(m).arg(rest);
    return rest;
}

// Whether the video road reads the file, and so can convert a part of it.
bool Trimmable(const QString& path) {
    // The extension is compared in capitals, so "clip.avi" and "CLIP.AVI" both count as AVI and
    // cannot be trimmed.
    const QString extension = QFileInfo(path).suffix().toUpper();
    return extension != "AVI" && extension != "SWF";
}

}  // namespace

// Returns null for an entry whose details have not been read yet, which makes ShowTrim disable the
// trim fields.
const ClipDetails* Form1::KnownDetails(const QString& path) const {
    const auto known = m_details.find(path);
    return known != m_details.end() ? &*known : nullptr;
}

// A preview is allowed for AVI files but not for SWF movies, while trimming is refused for both,
// so the two tests differ in their last part.
void Form1::ShowTrim(QTreeWidgetItem* item, const ClipDetails* details) {
    // A preview is made by the video road: for every input but SWF movies.
    const bool previewable = item && details && details->problem.empty() && details->seconds > 0 &&
                             QFileInfo(item->text(0)).suffix().toUpper() != "SWF";
    previewButton->setEnabled(previewable);
    // Moving to another entry drops the shown preview and its estimate, and raising
    // m_previewWanted stops a preview still being made for the entry left.
    if (!item || item->text(0) != m_previewFor) {
        ClearPreview();
        estimateLabel->clear();
        m_previewFor.clear();
        ++m_previewWanted;
    }
    const bool usable = item && details && details->problem.empty() && details->seconds > 0 && Trimmable(item->text(0));
    // Trimming stays disabled during a run even for a usable entry, since the run converts the
    // parts set when it started.
    trimGroup->setEnabled(usable && !m_running);
    // The blockers keep the values set below from calling TrimPicked or TrimEdited, which would
    // write them back through SetTrim.
    const QSignalBlocker a(trimStartSlider), b(trimEndSlider), c(trimStartText), d(trimEndText);
    if (!usable) {
        trimStartText->clear();
        trimEndText->clear();
        return;
    }
    // The sliders count tenths of a second, rounded up so the end of the clip is reachable: 12.34
    // s gives a range of 0 to 124.
    const int tenths = static_cast<int>(std::ceil(details->seconds * 10));
    trimStartSlider->setRange(0, tenths);
    trimEndSlider->setRange(0, tenths);
    const double start = item->data(0, kTrimStart).toDouble();
    // An entry with no kTrimEnd data runs to the end of the clip, marked here by -1.
    const double end = item->data(0, kTrimEnd).isValid() ? item->data(0, kTrimEnd).toDouble() : -1;
    trimStartSlider->setValue(static_cast<int>(std::lround(start * 10)));
    // With no end set, the end slider sits at its maximum, which TrimPicked reads back as "to the
    // end".
    trimEndSlider->setValue(end >= 0 ? static_cast<int>(std::lround(end * 10)) : tenths);
    // A start of 0 and an unset end leave the fields empty so their placeholders show.
    trimStartText->setText(start > 0 ? TimeText(start) : QString());
    trimEndText->setText(end >= 0 ? TimeText(end) : QString());
}

// Returns quietly when nothing is selected, when the button is disabled, when m_scratch is not
// valid or when the entry's details are not read yet, since the preview needs the clip's length.
void Form1::Preview() {
    QTreeWidgetItem* item = fileList->currentItem();
    if (!item || !previewButton->isEnabled() || !m_scratch.isValid()) return;
    const QString path = item->text(0);
    const auto known = m_details.find(path);
    if (known == m_details.end()) return;
    ConversionOptions options = GifOptions();
    options.start = item->data(0, kTrimStart).toDouble();
    // The part's length is its end less its start; with no end the options keep their own
    // duration, which runs to the end.
    if (item->data(0, kTrimEnd).isValid()) options.duration = item->data(0, kTrimEnd).toDouble() - options.start;
    // Each preview gets a new numbered file, so a preview still being written is never overwritten
    // by the next one.
    const QString gif = m_scratch.filePath(QString("preview-%1.gif").arg(++m_previews));
    m_previewFor = path;
    estimateLabel->setText("Making a preview...");
    // A preview overtaken by another, by another entry or by closing ends
    // at its next frame rather than keep the thread.
    const int wanted = ++m_previewWanted;
    m_previewMaker.Request([this, path, gif, options, wanted, seconds = known->seconds] {
        struct Outdated {};
        // Given to MakeGifPreview to be called as it works; throwing Outdated leaves the making at
        // once when this preview is no longer wanted.
        const auto pump = [this, wanted] {
            if (m_previewWanted != wanted) throw Outdated{};
        };
        try {
            // The preview is shown as soon as it is made; the size follows.
            const auto shown = [&] { m_runCalls.Post([this, path, gif] { PreviewShown(path, gif); }); };
            const GifPreview preview =
                MakeGifPreview(path.toStdString(), gif.toStdString(), options, seconds, 3, pump, shown);
            m_runCalls.Post([this, path, gif, preview] { PreviewMade(path, gif, preview); });
        } catch (const Outdated&) {
            // An outdated preview leaves no file behind and posts nothing to the window.
            QFile::remove(gif);
        } catch (...) {
            // A file that cannot be read says so in place of the preview.
            QFile::remove(gif);
            // The failure's description goes to PreviewMade in place of a preview, which shows it
            // as "No preview: …" when the entry is still the one wanted.
            GifPreview failed;
            failed.problem = DescribeFailure(std::current_exception());
            m_runCalls.Post([this, path, gif, failed] { PreviewMade(path, gif, failed); });
        }
    });
}

// The entry must still be selected and still be the one the last preview was asked for; ShowTrim
// clears m_previewFor on a change of entry, so late results for an entry left are dropped.
bool Form1::PreviewWanted(const QString& path) const {
    const QTreeWidgetItem* item = fileList->currentItem();
    return item && item->text(0) == path && path == m_previewFor;
}

// Plays the frames as soon as they are made, while the estimate is still being worked out.
void Form1::PreviewShown(const QString& path, const QString& gif) {
    if (!PreviewWanted(path)) return;
    ShowPreviewMovie(gif);
    estimateLabel->setText("Estimating the size of the whole GIF...");
}

// Shows the estimate, or the problem when no preview could be made.
void Form1::PreviewMade(const QString& path, const QString& gif, const GifPreview& preview) {
    if (!PreviewWanted(path)) return;
    if (!preview.made) {
        ClearPreview();
        estimateLabel->setText("No preview: " + ToQ(preview.problem));
        return;
    }
    const QMovie* playing = previewLabel->movie();
    // The movie already shown by PreviewShown is not loaded again; ShowPreviewMovie would first
    // delete its file through ClearPreview.
    if (!playing || playing->fileName() != gif) ShowPreviewMovie(gif);
    // SI units, so 2,500,000 bytes read "2.5 MB", matching the megabytes of the "Fit within"
    // field, where 1 MB is 1,000,000 bytes.
    const auto size = [](uint64_t bytes) {
        return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
    };
    QString text = QString("About %1 for the whole GIF (the preview: %2 s)")
                       .arg(size(preview.estimatedBytes))
                       .arg(preview.seconds, 0, 'f', 1);
    // Over the size limit, the conversion gives way; the preview shows the GIF without it.
    if (const uint64_t limit = GifOptions().maxBytes; limit > 0 && preview.estimatedBytes > limit)
        text += QString(";\nmore than %1: quality, then frame rate, then width will give way").arg(size(limit));
    estimateLabel->setText(text);
}

// ClearPreview removes the previous movie's file, so this must not be called for the gif already
// playing.
void Form1::ShowPreviewMovie(const QString& gif) {
    ClearPreview();
    auto* movie = new QMovie(gif, QByteArray(), previewLabel);
    // It plays where the picture of the start was, at its own size where the
    // pane is wide enough.
    thumbnailLabel->hide();
    previewLabel->show();
    // Reading the first frame gives the GIF's size; if it cannot be read, the label keeps its
    // earlier fixed size.
    if (movie->jumpToFrame(0)) {
        const QSize frame = movie->currentImage().size();
        // The pane's width less its margins and a scroll bar it may need.
        const QMargins margins = detailsPane->layout()->contentsMargins();
        // The pane's parent is the scroll area's viewport, whose width bounds the picture; with a
        // 300-pixel viewport, the 6-pixel left margin and a 16-pixel scroll bar, room is 278, and
        // at least 1 so the scaling below never gets zero.
        const int room = std::max(1, detailsPane->parentWidget()->width() - margins.left() - margins.right() -
                                         style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        // Only a frame wider than the room is shrunk, keeping its shape: a 480 x 270 frame in a
        // room of 278 becomes 278 x 156; narrower frames play at their own size.
        previewLabel->setFixedSize(frame.width() > room ? frame.scaled(room, frame.height(), Qt::KeepAspectRatio) : frame);
    }
    previewLabel->setMovie(movie);
    movie->start();
}

// Safe to call with no movie shown; it also brings the picture of the start back into view.
void Form1::ClearPreview() {
    // The movie and its file go with the picture: previews do not pile up.
    if (QMovie* old = previewLabel->movie()) {
        QFile::remove(old->fileName());
        // deleteLater rather than delete, because the label still refers to the movie until
        // clear() below.
        old->deleteLater();
    }
    previewLabel->clear();
    previewLabel->hide();
    thumbnailLabel->show();
}

// Each change restarts the 600 ms single-shot timer, so a run of typed digits makes one preview
// once typing pauses.
void Form1::OptionsChanged() {
    // A preview on show is made again with the new options, once they settle.
    if (!m_previewFor.isEmpty()) m_previewAgain.start();
}

// Refused during a run, when the run's entries are fixed. A negative start is stored as 0, and a
// negative end removes the end, meaning to the end of the clip.
void Form1::SetTrim(QTreeWidgetItem* item, double start, double end) {
    if (!item || RefusedDuringARun()) return;
    item->setData(0, kTrimStart, std::max(start, 0.0));
    if (end >= 0) item->setData(0, kTrimEnd, end);
    else item->setData(0, kTrimEnd, QVariant());
    const bool whole = start <= 0 && end < 0;
    // Column 3 shows the part: start 5 and no end give "5.00 - end", start 0 and end 12.5 give
    // "0.00 - 12.50", and the whole clip gives an empty cell.
    item->setText(3, whole ? QString() : (start > 0 ? TimeText(start) : "0.00") + " - " + (end >= 0 ? TimeText(end) : "end"));
    OptionsChanged();
}

// Reads the two typed fields on editingFinished, keeping the stored value for a field whose text
// is no time.
void Form1::TrimEdited() {
    QTreeWidgetItem* item = fileList->currentItem();
    if (!item) return;
    double start = item->data(0, kTrimStart).toDouble();
    double end = item->data(0, kTrimEnd).isValid() ? item->data(0, kTrimEnd).toDouble() : -1;
    // An emptied field means the start of the clip, or for the end the end of the clip; text
    // ParseTimeText cannot read keeps the stored value.
    if (const QString text = trimStartText->text().trimmed(); text.isEmpty()) start = 0;
    else if (const auto typed = ParseTimeText(text.toStdString())) start = *typed;
    if (const QString text = trimEndText->text().trimmed(); text.isEmpty()) end = -1;
    else if (const auto typed = ParseTimeText(text.toStdString())) end = *typed;
    if (end >= 0 && end <= start) end = -1;  // an end before the start means the end
    // ShowTrim then writes the stored values back into the fields, so text that was not a time
    // returns to the value kept.
    SetTrim(item, start, end);
    ShowTrim(item, KnownDetails(item->text(0)));
}

// Reads the sliders, in tenths of a second: 125 means 12.5 s, and the end slider at its maximum
// means to the end.
void Form1::TrimPicked() {
    QTreeWidgetItem* item = fileList->currentItem();
    if (!item) return;
    const double start = trimStartSlider->value() / 10.0;
    const bool toTheEnd = trimEndSlider->value() >= trimEndSlider->maximum();
    double end = toTheEnd ? -1 : trimEndSlider->value() / 10.0;
    if (end >= 0 && end <= start) end = -1;
    SetTrim(item, start, end);
    // The fields are rewritten to match the sliders with their signals blocked, so no field
    // handler runs for this change.
    const QSignalBlocker c(trimStartText), d(trimEndText);
    trimStartText->setText(start > 0 ? TimeText(start) : QString());
    trimEndText->setText(end >= 0 ? TimeText(end) : QString());
}

// The buttons sit side by side on the left, with the stretch taking the rest of the row.
QLayout* Form1::BuildListButtons(QWidget* parent) {
    auto* row = new QHBoxLayout();
    addFilesButton = new QPushButton("&Add AVI/SWF File(s)", parent);
    addFilesButton->setObjectName("PushButton1");
    addFolderButton = new QPushButton("Add All AVI/SWF File(s) In &Folder", parent);
    addFolderButton->setObjectName("PushButton3");
    clearButton = new QPushButton("C&lear List", parent);
    clearButton->setObjectName("PushButton4");
    samplesButton = new QPushButton("Load Sa&mple/Example Files", parent);
    samplesButton->setObjectName("PushButton5");
    for (QPushButton* b : {addFilesButton, addFolderButton, clearButton, samplesButton}) row->addWidget(b);
    row->addStretch(1);
    return row;
}

QLayout* Form1::BuildOptions(QWidget* parent) {
    auto* row = new QHBoxLayout();
    fpsGroup = new QGroupBox("Show &how many frames per second?", parent);
    fpsGroup->setObjectName("Frame1");
    auto* fpsLayout = new QVBoxLayout(fpsGroup);
    auto* fpsRow = new QHBoxLayout();
    fpsText = new QLineEdit("5", fpsGroup);
    fpsText->setObjectName("txtFPS");
    // SWF images play at 1 to 30 frames a second, typed with the user's decimal mark.
    fpsText->setValidator(new NumberFieldValidator({1, 30}, QString(".") + QChar(UserDecimalMark()), fpsText));
    fpsText->setMaximumWidth(80);
    fpsText->setToolTip("SWF movies become GIFs of their JPEG images, shown at this rate (1 to 30).\n"
                        "Other inputs keep their own timing.");
    fpsRow->addWidget(fpsText);
    fpsRow->addWidget(new QLabel("frames per second (SWF movies)", fpsGroup));
    fpsRow->addStretch(1);
    askCompressionCheck = new QCheckBox("Ask how to store their &images", fpsGroup);
    askCompressionCheck->setObjectName("askCompression");
    askCompressionCheck->setChecked(true);
    // ChooseAviCompressionForRun reads this box: unticked, the stored choice is used without a
    // dialog.
    askCompressionCheck->setToolTip("Off: every movie's images go the way chosen when \"Don't ask again\" was ticked,\n"
                                    "so that a batch of movies never waits for an answer.");
    // How SWF movies become GIFs: their JPEG images as a slideshow at the
    // rate above, or the movie drawn as it plays at its own rate.
    moviesChoice = new QComboBox(fpsGroup);
    moviesChoice->setObjectName("moviesChoice");
    moviesChoice->addItems({"Extract JPEG images", "Render the movie"});
    moviesChoice->setToolTip("Extract JPEG images: a slideshow of the movie's JPEG images at the rate above.\n"
                             "Render the movie: its shapes, bitmaps, text and sprites drawn frame by frame,\n"
                             "at the movie's own frame rate and stage size.");
    auto* moviesRow = new QHBoxLayout();
    auto* moviesLabel = new QLabel("&Movies:", fpsGroup);
    moviesLabel->setBuddy(moviesChoice);
    moviesRow->addWidget(moviesLabel);
    moviesRow->addWidget(moviesChoice);
    moviesRow->addStretch(1);
    fpsLayout->addLayout(fpsRow);
    fpsLayout->addLayout(moviesRow);
    fpsLayout->addWidget(askCompressionCheck);
    fpsLayout->addStretch(1);
    row->addWidget(fpsGroup);

    saveGroup = new QGroupBox("Sa&ve Option", parent);
    saveGroup->setObjectName("Frame2");
    auto* saveLayout = new QVBoxLayout(saveGroup);
    // The two radio buttons share saveGroup as parent, so Qt keeps only one of them checked.
    saveToFolderOption = new QRadioButton("Save results to this folder:", saveGroup);
    saveToFolderOption->setObjectName("Option1");
    saveBesideOption = new QRadioButton("Save results in folder of original file", saveGroup);
    saveBesideOption->setObjectName("Option2");
    folderRow = new QWidget(saveGroup);
    folderRow->setObjectName("Frame4");
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(22, 0, 0, 0);
    outputFolderText = new QLineEdit(folderRow);
    outputFolderText->setObjectName("Text1");
    // The filter selects the whole folder text when the field gets the focus, so typing replaces
    // it.
    outputFolderText->installEventFilter(this);
    browseButton = new QPushButton("...", folderRow);
    browseButton->setObjectName("PushButton7");
    browseButton->setMaximumWidth(40);
    folderLayout->addWidget(outputFolderText, 1);
    folderLayout->addWidget(browseButton);
    saveLayout->addWidget(saveToFolderOption);
    saveLayout->addWidget(folderRow);
    saveLayout->addWidget(saveBesideOption);
    row->addWidget(saveGroup, 1);
    return row;
}

void Form1::BuildProgressAndStart(QWidget* parent, QBoxLayout* layout) {
    // The range 0 to 100 holds until the run sets its own maximum through SetMax.
    progressBar = new CaptionProgressBar(parent);
    progressBar->setObjectName("ProgressBar1");
    progressBar->setTextVisible(true);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->SetCaption(kIdleCaption);
    layout->addWidget(progressBar);

    // What the last run did, and its results' folder.
    auto* summaryRow = new QHBoxLayout();
    summaryLabel = new QLabel(parent);
    summaryLabel->setObjectName("summary");
    openFolderButton = new QPushButton("&Open output folder", parent);
    openFolderButton->setObjectName("openFolder");
    openFolderButton->hide();
    // Stored as "KeepGoing" when toggled, and passed to the RunHost when a run starts.
    keepGoingCheck = new QCheckBox("&Keep going without stopping for messages", parent);
    keepGoingCheck->setObjectName("keepGoing");
    summaryRow->addWidget(summaryLabel, 1);
    summaryRow->addWidget(openFolderButton);
    summaryRow->addWidget(keepGoingCheck);
    layout->addLayout(summaryRow);

    auto* startRow = new QHBoxLayout();
    startButton = new QPushButton("&Start Converting", parent);
    startButton->setObjectName("PushButton2");
    startButton->setDefault(true);
    startButton->setMinimumHeight(38);
    stopButton = new QPushButton("S&top", parent);
    stopButton->setObjectName("stop");
    stopButton->setMinimumHeight(38);
    stopButton->setEnabled(false);
    convertAgainCheck = new QCheckBox("Convert &every entry again", parent);
    convertAgainCheck->setObjectName("convertAgain");
    // StartConverting reads this box: ticked, every entry is converted even when its GIF, options
    // and input are unchanged.
    convertAgainCheck->setToolTip("Off: entries converted with these options, whose file has not changed and whose\n"
                                  "GIF is still there, are left as they are when a run starts again.");
    startRow->addWidget(startButton, 1);
    startRow->addWidget(stopButton);
    startRow->addWidget(convertAgainCheck);
    layout->addLayout(startRow);
}

namespace {

// The choices of speed and of how often a GIF plays, as the window offers them.
constexpr double kSpeeds[] = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
// Index 3 of kSpeeds, 1x, is the speed used until another is chosen and when the stored index is
// not usable.
constexpr int kDefaultSpeed = 3;
// Each pair is the name shown and the count given to the conversion, where -1 stands for playing
// forever.
constexpr std::pair<const char*, int32_t> kPlays[] = {{"Forever", -1}, {"Once", 1},   {"2 times", 2},
                                                      {"3 times", 3},  {"5 times", 5}, {"10 times", 10}};


}  // namespace

// The items of coloursChoice and ditheringChoice are in the order of PaletteKind and DitherMethod,
// since GifOptions casts their indexes; the items of speedChoice and playsChoice follow kSpeeds
// and kPlays.
QWidget* Form1::BuildGifOptions(QWidget* parent) {
    gifGroup = new QGroupBox("&GIF options", parent);
    gifGroup->setObjectName("gifOptions");
    auto* form = new QFormLayout(gifGroup);
    qualityChoice = new QComboBox(gifGroup);
    qualityChoice->setObjectName("qualityChoice");
    qualityChoice->addItems({"Classic (web colours)", "Best", "Small file"});
    qualityChoice->setToolTip(
        "Classic (web colours): as the colours, dithering and storing choices below say.\n"
        "Best: colours chosen anew for each second of the clip, light dithering, only changes stored; the finest look.\n"
        "Small file: as Best, with lossy compression and fewer colours: about a quarter smaller, a little less fine.");
    fitWithinText = new QLineEdit(gifGroup);
    fitWithinText->setObjectName("fitWithinText");
    fitWithinText->setPlaceholderText("no limit");
    fitWithinText->setValidator(
        new NumberFieldValidator({0.01, 100000, false, true}, QString(".") + QLocale().decimalPoint(), fitWithinText));
    fitWithinText->setMaximumWidth(120);
    fitWithinText->setToolTip(
        "Each video's GIF is made to fit within this many megabytes (1 MB = 1,000,000 bytes): room\n"
        "to spare goes on showing each frame's own grain; else the quality is lowered first, then\n"
        "the frame rate, then the width, only as far as needed.\n"
        "AVI files are then read as other videos are. Not for SWF movies.");
    coloursChoice = new QComboBox(gifGroup);
    coloursChoice->addItems({"Fixed web colours", "Best for the first frame", "Best for the whole clip"});
    coloursChoice->setToolTip(
        "Fixed web colours: the same 216 colours for every clip, quick, and coarse on skin and sky.\n"
        "Best for the first frame: 256 colours fitted to the first picture; later colours may drift.\n"
        "Best for the whole clip: 255 colours chosen from every frame; the finest look, a little slower.");
    ditheringChoice = new QComboBox(gifGroup);
    ditheringChoice->addItems({"None", "Pattern", "Diffusion"});
    // Pattern dithering is the default, and RestoreGifOptions falls back to this same index 1.
    ditheringChoice->setCurrentIndex(1);
    ditheringChoice->setToolTip(
        "How colours between the palette's are shown. None: flat bands, the smallest files.\n"
        "Pattern: an even cross-hatch, small files. Diffusion: the smoothest gradients, larger files.");
    storeChangesCheck = new QCheckBox("Store o&nly what changes", gifGroup);
    storeChangesCheck->setToolTip(
        "Each frame keeps only the part that differs from the one before: much smaller files\n"
        "for screen recordings and still scenes, the same pictures.");
    maxWidthText = new QLineEdit(gifGroup);
    maxWidthText->setPlaceholderText("as the source");
    maxWidthText->setValidator(new NumberFieldValidator({1, 65535, true, true}, {}, maxWidthText));
    maxWidthText->setMaximumWidth(120);
    maxWidthText->setToolTip("Wider inputs are scaled down smoothly, the height following.\n"
                             "Half the width makes the file about a quarter of the size.");
    videoRateText = new QLineEdit(gifGroup);
    videoRateText->setPlaceholderText("as the source");
    videoRateText->setValidator(
        new NumberFieldValidator({0.01, 100, false, true}, QString(".") + QLocale().decimalPoint(), videoRateText));
    videoRateText->setMaximumWidth(120);
    videoRateText->setToolTip("Every input, AVI, SWF and other video: frames in between are dropped and their time\n"
                              "goes to the frame before. Fewer frames a second make smaller files, less fluid motion.");
    speedChoice = new QComboBox(gifGroup);
    for (const double speed : kSpeeds) speedChoice->addItem(QString::number(speed) + "x");
    speedChoice->setCurrentIndex(kDefaultSpeed);
    speedChoice->setToolTip("Plays the clip faster or slower. Faster playback drops frames that would\n"
                            "follow each other too closely for a GIF viewer, making the file smaller.");
    playsChoice = new QComboBox(gifGroup);
    for (const auto& [name, plays] : kPlays) playsChoice->addItem(name);
    playsChoice->setToolTip("How often the animation plays. Forever is what most viewers expect;\n"
                            "an animated GIF given as input keeps its own count. No effect on size.");
    // Each FieldRow gives the labels their mnemonics, so Alt with the marked letter moves to the
    // field.
    QHBoxLayout* qualityRow = FieldRow(gifGroup, {{"&Quality", qualityChoice}, {"Fit &within (MB)", fitWithinText}});
    qualityRow->addStretch(1);
    QHBoxLayout* choices = FieldRow(gifGroup, {{"&Colours", coloursChoice}, {"&Dithering", ditheringChoice}});
    choices->addSpacing(16);
    choices->addWidget(storeChangesCheck);
    choices->addStretch(1);
    QHBoxLayout* sizeRow = FieldRow(
        gifGroup, {{"Ma&ximum width", maxWidthText}, {"At most f&rames a second (every input)", videoRateText}});
    sizeRow->addStretch(1);
    QHBoxLayout* playRow = FieldRow(gifGroup, {{"S&peed", speedChoice}, {"Pla&ys", playsChoice}});
    playRow->addStretch(1);
    form->addRow(qualityRow);
    form->addRow(choices);
    form->addRow(sizeRow);
    form->addRow(playRow);
    return gifGroup;
}

// Connects the buttons, stores each option as it changes and has every option that changes the GIF
// ask for a new preview through OptionsChanged.
void Form1::ConnectControls() {
    connect(addFilesButton, &QPushButton::clicked, this, &Form1::AddFiles);
    connect(addFolderButton, &QPushButton::clicked, this, &Form1::AddFolder);
    connect(clearButton, &QPushButton::clicked, this, &Form1::ClearList);
    connect(samplesButton, &QPushButton::clicked, this, &Form1::LoadSamples);
    connect(startButton, &QPushButton::clicked, this, &Form1::StartConverting);
    connect(stopButton, &QPushButton::clicked, this, &Form1::StopConverting);
    connect(openFolderButton, &QPushButton::clicked, this, &Form1::OpenOutputFolder);
    // Enter presses the button that has the focus; from the list it starts
    // a run when the list has entries. Anywhere else it does nothing.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The shortcut belongs to the window, so it sees Enter from any child; the focus widget
        // decides what Enter does.
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
            QWidget* focus = QApplication::focusWidget();
            if (auto* button = qobject_cast<QPushButton*>(focus)) {
                // animateClick shows the button pressed and then emits clicked, as a mouse click
                // would.
                if (button->isEnabled()) button->animateClick();
            } else if ((focus == fileList || focus == fileList->viewport()) && fileList->topLevelItemCount() > 0) {
                StartConverting();
            }
        });
    }
    // The GIF options and "keep going" are stored as they change.
    connect(qualityChoice, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The detailed choices are enabled or disabled as soon as the quality changes.
        SaveSetting("GifQuality", QString::number(i));
        ShowQualityChoice();
    });
    connect(coloursChoice, &QComboBox::currentIndexChanged, this,
            [](int i) { SaveSetting("GifColours", QString::number(i)); });
    connect(ditheringChoice, &QComboBox::currentIndexChanged, this,
            [](int i) { SaveSetting("GifDithering", QString::number(i)); });
    connect(storeChangesCheck, &QCheckBox::toggled, this, [](bool on) { SaveSetting("StoreOnlyChanges", BoolToSetting(on)); });
    connect(speedChoice, &QComboBox::currentIndexChanged, this, [](int i) { SaveSetting("GifSpeed", QString::number(i)); });
    connect(playsChoice, &QComboBox::currentIndexChanged, this, [](int i) { SaveSetting("GifPlays", QString::number(i)); });
    // A number field is stored once it holds a number the conversion can use.
    const auto storeNumber = [this](QLineEdit* field, const char* key) {
        connect(field, &QLineEdit::textChanged, this, [field, key](const QString& t) {
            if (field->hasAcceptableInput()) SaveSetting(key, t);
        });
    };
    storeNumber(maxWidthText, "MaximumWidth");
    // An emptied limit is stored too: no limit.
    connect(fitWithinText, &QLineEdit::textChanged, this, [this](const QString& t) {
        // fitWithinText is not stored through storeNumber, because an emptied field is not
        // acceptable input yet must be stored to mean no limit.
        if (fitWithinText->hasAcceptableInput() || t.trimmed().isEmpty()) SaveSetting("FitWithinMB", t.trimmed());
    });
    storeNumber(videoRateText, "VideoFPS");
    storeNumber(fpsText, "FPS");
    connect(keepGoingCheck, &QCheckBox::toggled, this, [](bool on) { SaveSetting("KeepGoing", BoolToSetting(on)); });
    connect(askCompressionCheck, &QCheckBox::toggled, this,
            [](bool on) { SaveSetting("AskAviCompression", BoolToSetting(on)); });
    // Changing how movies are made enables or disables the rate and the storage question, which
    // only the JPEG images use.
    connect(moviesChoice, &QComboBox::currentIndexChanged, this, [this](int i) {
        SaveSetting("SwfMovies", QString::number(i));
        ShowMoviesChoice();
    });
    connect(browseButton, &QPushButton::clicked, this, &Form1::BrowseOutputFolder);
    connect(saveToFolderOption, &QRadioButton::clicked, this, &Form1::OutputPlaceChanged);
    connect(saveBesideOption, &QRadioButton::clicked, this, &Form1::OutputPlaceChanged);
    connect(outputFolderText, &QLineEdit::textChanged, this, [](const QString& text) { SaveSetting("Text1", text); });
    connect(fileList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { EntryActivated(item); });
    connect(fileList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowDetails(item); });
    connect(previewButton, &QPushButton::clicked, this, &Form1::Preview);
    // The one-shot timer waits 600 ms after the last option change, restarted by every change
    // through OptionsChanged.
    m_previewAgain.setSingleShot(true);
    m_previewAgain.setInterval(600);
    connect(&m_previewAgain, &QTimer::timeout, this, &Form1::Preview);
    // These options change the GIF and so call for a new preview; the SWF rate, the output place
    // and the folder do not feed the preview.
    for (QComboBox* choice : {qualityChoice, coloursChoice, ditheringChoice, speedChoice, playsChoice})
        connect(choice, &QComboBox::currentIndexChanged, this, &Form1::OptionsChanged);
    connect(storeChangesCheck, &QCheckBox::toggled, this, &Form1::OptionsChanged);
    for (QLineEdit* field : {maxWidthText, videoRateText, fitWithinText}) connect(field, &QLineEdit::textChanged, this, &Form1::OptionsChanged);
    // editingFinished comes on Enter or when the field loses the focus, not on every keystroke, so
    // half-typed times are never applied.
    connect(trimStartText, &QLineEdit::editingFinished, this, &Form1::TrimEdited);
    connect(trimEndText, &QLineEdit::editingFinished, this, &Form1::TrimEdited);
    connect(trimStartSlider, &QSlider::valueChanged, this, &Form1::TrimPicked);
    connect(trimEndSlider, &QSlider::valueChanged, this, &Form1::TrimPicked);
    connect(fileList, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
        // Pressing an entry makes it the entry that dragging moves.
        if (m_dragCursor) fileList->viewport()->setCursor(*m_dragCursor);
        // Remembered so that DragEntryTo can move this entry as the mouse moves with the button
        // held.
        m_dragSource = item;
    });
}

// A missing or unreadable style sheet file leaves Qt's own look; the sheet is set on the whole
// application, so dialogs and message boxes take it too.
void Form1::ApplySkin() {
    QFile skin(QString::fromStdString(ProgramFolder()) + "x/o.cjs");
    if (!skin.open(QIODevice::ReadOnly)) return;
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

// Cuts whole words from the end: a name with a space loses its last word, then more while it is
// longer than 40 characters and still has a space; "Alpha Beta Gamma" gives "Alpha Beta", and a
// name with no space stays as it is.
QString Form1::ApplicationTitleFor(const QString& productName) {
    QString title = productName;
    if (!title.contains(' ')) return title;
    do {
        title.truncate(title.lastIndexOf(' '));
    } while (title.size() > 40 && title.contains(' '));
    return title;
}

void Form1::LoadCursors() {
    const QString folder = QString::fromStdString(ProgramFolder());
    // The hand over push buttons and the drag cursor of the list come from
    // files beside the program when they are there.
    QPixmap hand(folder + "HAND-M.CUR");
    // The hot spot at (6, 1) is the point of the cursor picture that clicks; without the file,
    // Qt's pointing hand is used.
    const QCursor handCursor = hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, 6, 1);
    for (QPushButton* b : {addFilesButton, startButton, addFolderButton, clearButton, samplesButton, browseButton})
        b->setCursor(handCursor);
    // The drag cursor is kept and set on the list's viewport when an entry is pressed.
    QPixmap drag(folder + "drag.ico");
    delete m_dragCursor;
    m_dragCursor = new QCursor(drag.isNull() ? QCursor(Qt::DragMoveCursor) : QCursor(drag));
}

// Each step is handed to guard.Run under its own number; the skin and the title come before
// anything is shown.
void Form1::StartUp() {
    ProcedureGuard guard(*this, ErrorContext("Form1", "Form_Load"));
    guard.Run(100, [&] { ApplySkin(); });
    guard.Run(102, [&] { setWindowTitle(kProductName); });
    guard.Run(104, [&] {
        const QString icon = QString::fromStdString(ProgramFolder()) + "velmora.png";
        if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
    });
    guard.Run(106, [&] { m_title = ApplicationTitleFor(kProductName); });
    guard.Run(108, [&] { LoadCursors(); });
    guard.Run(110, [&] {
        // The sample list is recorded once, the first time no "Snapshot" setting exists;
        // LoadSamples reads it back.
        if (GetSetting("Snapshot").isEmpty()) RecordSampleFiles();
    });
    guard.Run(112, [&] {
        fileList->setHeaderLabels({"AVI / SWF File(s)", "Status", "GIF", "Part"});
        // Column 0 stretches in the header, so its width here only counts until the list is laid
        // out.
        fileList->setColumnWidth(0, 467);  // 7000 twips; the column fills the list's width
        fileList->setColumnWidth(1, 180);
        fileList->setColumnWidth(2, 140);
        fileList->setColumnWidth(3, 110);
    });
    guard.Run(114, [&] { fpsText->setText(GetSetting("FPS", "5")); });
    guard.Run(116, [&] {
        outputFolderText->setText(GetSetting("Text1", DefaultOutputFolder()));
    });
    guard.Run(118, [&] {
        // The stored "True" and "False" texts are read with defaults, so a missing setting chooses
        // the chosen folder.
        saveToFolderOption->setChecked(SettingToBool(GetSetting("Option1", "True"), true));
        saveBesideOption->setChecked(SettingToBool(GetSetting("Option2", "False"), false));
        // One of the two is always chosen: neither stored means the first.
        if (!saveBesideOption->isChecked()) saveToFolderOption->setChecked(true);
    });
    // The folder field and its button are usable only while results go to the chosen folder.
    guard.Run(120, [&] { folderRow->setEnabled(saveToFolderOption->isChecked()); });
    // Restored last among the options, after the other controls are filled, so the handlers it
    // triggers store the restored values.
    guard.Run(121, [&] { RestoreGifOptions(); });
    guard.Run(122, [&] {
        // The dither tables are set up before any conversion, with palette type and dither method
        // 0.
        InitDitherTables();
        SetPaletteType(0);
        SetDitherMethod(0);
    });
}

void Form1::RecordSampleFiles() {
    // ScrambleText and UnscrambleText in LoadSamples use the same kSampleKey; the Latin-1 round
    // trip keeps each byte as one character, so the text comes back unchanged.
    SaveSetting("Snapshot", QString::fromLatin1(ScrambleText(SampleListText(ProgramFolder()), kSampleKey)));
}

// The run host counts entries through this, while the run itself works on m_runItems.
int32_t Form1::EntryCount() { return fileList->topLevelItemCount(); }

// nEntry counts from 1, so entry 1 is the list's first row; 0 or a number past the end throws
// VbError with SubscriptOutOfRange.
std::string Form1::EntryText(int32_t nEntry) {
    QTreeWidgetItem* item = fileList->topLevelItem(nEntry - 1);
    if (!item) throw VbError(VbErr::SubscriptOutOfRange);
    return item->text(0).toStdString();
}

// The radio buttons are exclusive, so either the beside-input choice is on or the chosen folder
// is.
OutputPlace Form1::OutputPlaceChoice() {
    return saveBesideOption->isChecked() ? OutputPlace::BesideInput : OutputPlace::ChosenFolder;
}
std::string Form1::OutputFolderText() { return outputFolderText->text().toStdString(); }
std::string Form1::FramesPerSecondText() { return fpsText->text().toStdString(); }

// Qt keeps override cursors on a stack, so the m_busy check makes each set pair with exactly one
// restore however often this is called.
void Form1::SetBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Returns true, after saying why on the summary line, when a run is going.
bool Form1::RefusedDuringARun() {
    if (!m_running) return false;
    summaryLabel->setText("The list cannot change while converting.");
    return true;
}

// Compares whole paths exactly and case-sensitively, entry by entry.
bool Form1::IsInFileList(const QString& text) const {
    for (int i = 0; i < fileList->topLevelItemCount(); ++i)
        if (fileList->topLevelItem(i)->text(0) == text) return true;
    return false;
}

void Form1::ShowMessage(const std::string& text, MessageIcon icon) {
    // Anything other than an error or information shows no icon.
    const QMessageBox::Icon shown = icon == MessageIcon::Error         ? QMessageBox::Critical
                                    : icon == MessageIcon::Information ? QMessageBox::Information
                                                                       : QMessageBox::NoIcon;
    // exec() blocks until the user answers, while events still run.
    QMessageBox box(shown, m_title, ToQ(text), QMessageBox::Ok, this);
    FitMessageBox(box);
    box.exec();
}

void Form1::ShowErrorReport(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, "Application Error", ToQ(text), QMessageBox::Ok, this);
    FitMessageBox(box);
    box.exec();
}

std::string Form1::SupportAddress() {
    return GetSetting("SupportAddress", kDefaultSupportAddress).toStdString();
}

// Long work on this thread, such as ScanFolderTree, calls this to keep the window responsive;
// ConversionAborted unwinds that work once the window is closing.
void Form1::PumpEvents() {
    QCoreApplication::processEvents();
    if (m_closing) throw ConversionAborted{};
}

void Form1::SetCaption(const std::string& caption) { progressBar->SetCaption(ToQ(caption)); }

// At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy indicator
// instead of a value.
void Form1::SetMax(int32_t value) { progressBar->setMaximum(std::max(value, 1)); }

// Out-of-range values are held to the bar's range rather than being ignored, as QProgressBar would
// do.
void Form1::SetValue(int32_t value) { progressBar->setValue(std::clamp(value, 0, progressBar->maximum())); }

std::string Form1::Caption() { return progressBar->Caption().toStdString(); }

int32_t Form1::Value() { return progressBar->value(); }

// The same choice as for a run, with the "for every movie" answer dropped.
bool Form1::ChooseAviCompression(AviCompressionOptions& options) {
    bool everyMovie = false;
    return ChooseAviCompressionForRun(options, everyMovie);
}

// options starts from the stored choice so the dialog opens with it; everyMovie is set when the
// choice should hold for every movie of the run.
bool Form1::ChooseAviCompressionForRun(AviCompressionOptions& options, bool& everyMovie) {
    options = StoredAviCompression();
    if (!askCompressionCheck->isChecked()) {
        // Not asked again: the choice stored when that was said.
        everyMovie = true;
        return true;
    }
    bool dontAsk = false;
    // Cancelling the dialog returns false and leaves options as stored.
    if (!AskAviCompression(options, everyMovie, dontAsk)) return false;
    // "Don't ask again" stores the choice in the settings read by StoredAviCompression and unticks
    // the box, whose toggled handler stores "AskAviCompression" as false.
    if (dontAsk) {
        SaveSetting("AviCompressor", options.compressor == AviCompressionOptions::Compressor::MotionJpeg ? "1" : "0");
        SaveSetting("AviQuality", QString::number(options.quality));
        SaveSetting("AviDataRate", QString::number(options.dataRateKBps));
        askCompressionCheck->setChecked(false);  // stores the setting
        everyMovie = true;
    }
    return true;
}

// The dialog opens with the given options and, when accepted, hands back its options and both
// ticks.
bool Form1::AskAviCompression(AviCompressionOptions& options, bool& everyMovie, bool& dontAsk) {
    AviCompressionDialog dialog(this);
    dialog.SetOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    everyMovie = dialog.ForEveryMovie();
    dontAsk = dialog.DontAskAgain();
    return true;
}

// Stored values out of range are ignored: a quality outside 1 to 100 or a negative data rate
// leaves the default of AviCompressionOptions, and only "1" picks Motion JPEG.
AviCompressionOptions Form1::StoredAviCompression() {
    AviCompressionOptions options;
    if (GetSetting("AviCompressor", "0") == "1") options.compressor = AviCompressionOptions::Compressor::MotionJpeg;
    bool ok = false;
    const int quality = GetSetting("AviQuality", "85").toInt(&ok);
    if (ok && quality >= 1 && quality <= 100) options.quality = quality;
    const int rate = GetSetting("AviDataRate", "0").toInt(&ok);
    if (ok && rate >= 0) options.dataRateKBps = rate;
    return options;
}

// Reads every GIF option from the controls; called for each preview, for each fingerprint and when
// a preview is made.
ConversionOptions Form1::GifOptions() {
    ConversionOptions options;
    // The choices' items stand in the order of the kinds.
    options.palette = static_cast<PaletteKind>(coloursChoice->currentIndex());
    options.dither = static_cast<DitherMethod>(ditheringChoice->currentIndex());
    options.optimize = storeChangesCheck->isChecked();
    bool ok = false, plainOk = false;
    // Best and Small file stand for the detailed choices they make.
    if (qualityChoice->currentIndex() == 1) options = QualityChoices(100, options);
    else if (qualityChoice->currentIndex() == 2) options = QualityChoices(50, options);
    // A number is tried first with the user's decimal mark, then with a dot, so both are taken;
    // 2.5 MB gives 2,500,000 bytes. Zero, negatives and text leave no limit.
    const double megabytes = QLocale().toDouble(fitWithinText->text().trimmed(), &ok);
    const double plainMegabytes = fitWithinText->text().trimmed().toDouble(&plainOk);
    if (ok && megabytes > 0) options.maxBytes = static_cast<uint64_t>(megabytes * 1e6);
    else if (plainOk && plainMegabytes > 0) options.maxBytes = static_cast<uint64_t>(plainMegabytes * 1e6);
    options.renderMovies = moviesChoice->currentIndex() == 1;
    // An empty combo box reports index -1; the clamp keeps the index inside the tables.
    options.speed = kSpeeds[std::clamp(speedChoice->currentIndex(), 0, static_cast<int>(std::size(kSpeeds)) - 1)];
    options.plays = kPlays[std::clamp(playsChoice->currentIndex(), 0, static_cast<int>(std::size(kPlays)) - 1)].second;
    // An empty or non-numeric width, or 0, keeps the source's width.
    const int width = maxWidthText->text().trimmed().toInt(&ok);
    if (ok && width > 0) options.maxWidth = width;
    // The frame rate is read the same two ways as the size limit; 0 or no number keeps each
    // source's own rate.
    const double rate = QLocale().toDouble(videoRateText->text().trimmed(), &ok);
    if (ok && rate > 0) options.rate = rate;
    else if (const double plain = videoRateText->text().trimmed().toDouble(&ok); ok && plain > 0) options.rate = plain;
    return options;
}

void Form1::RestoreGifOptions() {
    // A stored index that is not a number, or is outside 0 to count - 1, gives the fallback, so a
    // broken setting cannot pick a missing item.
    const auto index = [](const char* key, int fallback, int count) {
        bool ok = false;
        const int i = GetSetting(key, QString::number(fallback)).toInt(&ok);
        return ok && i >= 0 && i < count ? i : fallback;
    };
    qualityChoice->setCurrentIndex(index("GifQuality", 0, 3));
    fitWithinText->setText(GetSetting("FitWithinMB", ""));
    // Called directly because setCurrentIndex emits currentIndexChanged only when the index
    // changes, so restoring index 0 would not update the detailed choices.
    ShowQualityChoice();
    coloursChoice->setCurrentIndex(index("GifColours", 0, 3));
    ditheringChoice->setCurrentIndex(index("GifDithering", 1, 3));
    storeChangesCheck->setChecked(SettingToBool(GetSetting("StoreOnlyChanges", "False"), false));
    speedChoice->setCurrentIndex(index("GifSpeed", kDefaultSpeed, static_cast<int>(std::size(kSpeeds))));
    playsChoice->setCurrentIndex(index("GifPlays", 0, static_cast<int>(std::size(kPlays))));
    maxWidthText->setText(GetSetting("MaximumWidth", ""));
    videoRateText->setText(GetSetting("VideoFPS", ""));
    keepGoingCheck->setChecked(SettingToBool(GetSetting("KeepGoing", "False"), false));
    askCompressionCheck->setChecked(SettingToBool(GetSetting("AskAviCompression", "True"), true));
    moviesChoice->setCurrentIndex(index("SwfMovies", 0, 2));
    // Called directly for the same reason as ShowQualityChoice above.
    ShowMoviesChoice();
}

void Form1::ShowMoviesChoice() {
    // The rate and the images' storage are the JPEG images' own.
    const bool images = moviesChoice->currentIndex() == 0;
    // The rate and the storage question only apply when a movie's JPEG images are extracted.
    fpsText->setEnabled(images);
    askCompressionCheck->setEnabled(images);
}

void Form1::ShowQualityChoice() {
    // The detailed choices are the classic quality's; the others make their own.
    const bool classic = qualityChoice->currentIndex() == 0;
    // With Best or Small file the detailed choices are disabled, since QualityChoices replaces
    // them in GifOptions.
    for (QWidget* detail : std::initializer_list<QWidget*>{coloursChoice, ditheringChoice, storeChangesCheck})
        detail->setEnabled(classic);
}

// Adds without any check for duplicates; AddNewEntries and LoadSamples check first.
void Form1::AddEntry(const QString& path) {
    auto* item = new QTreeWidgetItem(fileList, QStringList{path});
    item->setToolTip(0, path);
}

QStringList Form1::Entries() const {
    QStringList out;
    for (int i = 0; i < fileList->topLevelItemCount(); ++i) out << fileList->topLevelItem(i)->text(0);
    return out;
}

// Any change to these options or to the output place, folder or SWF rate changes the text, so
// entries converted before are converted again. The first slot packs palette, lossy and size
// limit, and the last the folder and the rate.
QString Form1::OptionsFingerprint() {
    const ConversionOptions o = GifOptions();
    return QString("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(QString("%1|%2|%3").arg(static_cast<int>(o.palette)).arg(o.lossy).arg(o.maxBytes))
        .arg(static_cast<int>(o.dither))
        .arg(o.optimize)
        .arg(o.maxWidth)
        .arg(o.rate)
        .arg(o.speed)
        .arg(o.plays)
        .arg(static_cast<int>(OutputPlaceChoice()))
        .arg(outputFolderText->text() + "|" + fpsText->text());
}

// The input's size, its time of change in milliseconds and its part; changing the file or its part
// changes the stamp, and so the entry is converted again.
QString Form1::InputStamp(const QTreeWidgetItem* item) {
    const QFileInfo input(item->text(0));
    return QString("%1|%2|%3|%4")
        .arg(input.size())
        .arg(input.lastModified().toMSecsSinceEpoch())
        .arg(item->data(0, kTrimStart).toDouble())
        .arg(item->data(0, kTrimEnd).toString());
}

// A second start while a run is going does nothing.
void Form1::StartConverting() {
    if (m_running) return;
    // A run already ended has posted RunEnded, which joins the thread; joining here covers a
    // thread that was not joined yet before m_run is assigned again.
    if (m_run.joinable()) m_run.join();
    // An entry converted with the same options, whose input has not changed
    // and whose GIF is still there, is not converted again unless asked.
    m_runFingerprint = OptionsFingerprint();
    const bool again = convertAgainCheck->isChecked();
    std::vector<RunEntry> entries;
    m_runItems.clear();
    int unchanged = 0;
    for (int i = 0; i < fileList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = fileList->topLevelItem(i);
        const QString result = item->data(1, Qt::UserRole).toString();
        // An entry is left out only when it has a GIF that still exists, was made with the same
        // fingerprint, and its input stamp is unchanged.
        if (!again && !result.isEmpty() && QFileInfo::exists(result) &&
            item->data(1, kConvertedWith).toString() == m_runFingerprint &&
            item->data(1, kInputStamp).toString() == InputStamp(item)) {
            ++unchanged;
            continue;
        }
        // m_runItems and entries are built in the same order, so the run's entry n is m_runItems[n
        // - 1] in RunItem.
        m_runItems.push_back(item);
        RunEntry entry{item->text(0).toStdString()};
        entry.start = item->data(0, kTrimStart).toDouble();
        if (item->data(0, kTrimEnd).isValid()) entry.duration = item->data(0, kTrimEnd).toDouble() - entry.start;
        entries.push_back(std::move(entry));
    }
    // Returns without starting only when every entry was left as it was; an empty list still
    // starts a run with no entries.
    if (entries.empty() && unchanged > 0) {
        summaryLabel->setText(QString("Nothing to convert: every entry is converted with these options "
                                      "(tick \"%1\" to convert them again).")
                                  .arg(convertAgainCheck->text().remove('&')));
        return;
    }
    m_running = true;
    trimGroup->setEnabled(false);  // parts wait for the end of the run
    m_stop = false;
    m_runDone = false;
    m_lastResultFolder.clear();
    // Entries of this run lose their old status, notes, GIF path and GIF name; entries left out
    // keep theirs.
    for (QTreeWidgetItem* item : m_runItems) {
        item->setText(1, "Waiting");
        item->setToolTip(1, {});
        item->setData(1, Qt::UserRole, {});
        item->setText(2, {});
        item->setData(2, Qt::UserRole, {});
    }
    SetBusy(true);
    stopButton->setEnabled(true);
    openFolderButton->hide();
    summaryLabel->setText(unchanged > 0 ? QString("%1 converted already with these options, left as they are").arg(unchanged)
                                        : QString());
    const bool keepGoing = keepGoingCheck->isChecked();
    // The entries are moved into the thread, which owns them from then on; the window's controls
    // are read only here, before the thread starts.
    m_run = std::thread([this, keepGoing, entries = std::move(entries)]() mutable {
        RunSummary summary;
        bool stopped = false;
        try {
            // The host gets this window, m_runCalls to reach it, the entries, m_stop to check for
            // a stop, and the keep-going choice.
            RunHost host(*this, m_runCalls, std::move(entries), m_stop, keepGoing);
            BatchConverter converter(host);
            summary = converter.Run();
        } catch (...) {
            // Any exception ends the run as stopped, with whatever summary it had.
            stopped = true;  // asked to stop, or memory ran out where no entry could take it
        }
        // RunEnded is posted before m_runDone is set, so the destructor's wait also lets RunEnded
        // run before the thread is joined.
        m_runCalls.Post([this, summary, stopped] { RunEnded(summary, stopped); });
        m_runDone = true;
    });
}

// Only asks the run to stop: it sees m_stop at its next check, and RunEnded then restores the
// window.
void Form1::StopConverting() {
    if (!m_running) return;
    m_stop = true;
    stopButton->setEnabled(false);
    summaryLabel->setText("Stopping...");
}

void Form1::RunEnded(const RunSummary& summary, bool stopped) {
    // The thread has posted this call as its last step, so the join waits at most for it to
    // return.
    if (m_run.joinable()) m_run.join();
    m_running = false;
    stopButton->setEnabled(false);
    SetBusy(false);
    for (QTreeWidgetItem* item : m_runItems)
        if (item->text(1) == "Waiting" || item->text(1).startsWith("Converting")) item->setText(1, stopped ? "Stopped" : "");
    m_runItems.clear();
    // The selected entry's part can be changed again.
    if (QTreeWidgetItem* current = fileList->currentItem()) ShowTrim(current, KnownDetails(current->text(0)));
    if (m_closing) {
        // The close is asked again on the next turn of the event loop, with m_running now false,
        // so closeEvent accepts it.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // A stopped run puts the progress bar back to its idle caption.
    if (stopped) Progress().ShowIdle();
    QStringList parts;
    parts << QString("%1 converted").arg(summary.converted);
    if (summary.failed > 0) parts << QString("%1 failed").arg(summary.failed);
    if (summary.skipped > 0) parts << QString("%1 skipped").arg(summary.skipped);
    // The summary line is left unchanged for a run that never started and was not stopped.
    if (summary.started || stopped) summaryLabel->setText((stopped ? "Stopped: " : "") + parts.join(", "));
    openFolderButton->setVisible(!m_lastResultFolder.isEmpty());
    if (stopped) ShowMessage("Conversion stopped. " + parts.join(", ").toStdString() + ".");
}

// Numbers outside 1 to the run's size give null, and every caller then does nothing.
QTreeWidgetItem* Form1::RunItem(int32_t nEntry) const {
    return nEntry >= 1 && static_cast<size_t>(nEntry) <= m_runItems.size() ? m_runItems[static_cast<size_t>(nEntry) - 1]
                                                                         : nullptr;
}

void Form1::EntryIsConverting(int32_t nEntry) {
    if (QTreeWidgetItem* item = RunItem(nEntry)) item->setText(1, "Converting");
}

// replacing is kept on column 2 so that EntryHasFinished can say the GIF replaced a file.
void Form1::EntryIsNamed(int32_t nEntry, const std::string& outputPath, bool replacing) {
    QTreeWidgetItem* item = RunItem(nEntry);
    if (!item) return;
    item->setText(2, QFileInfo(ToQ(outputPath)).fileName());
    item->setToolTip(2, ToQ(outputPath));
    item->setData(2, Qt::UserRole, replacing);
}

// Progress is shown only while the status still starts with "Converting", so a late report cannot
// overwrite a finished status.
void Form1::EntryProgress(int32_t nEntry, int percent) {
    QTreeWidgetItem* item = RunItem(nEntry);
    if (item && item->text(1).startsWith("Converting")) item->setText(1, QString("Converting %1%").arg(percent));
}

// Notes pile up in the status tooltip, one a line, and EntryHasFinished adds the reason after
// them.
void Form1::NoteForEntry(int32_t nEntry, const std::string& text) {
    QTreeWidgetItem* item = RunItem(nEntry);
    if (!item) return;
    const QString before = item->toolTip(1);
    item->setToolTip(1, before.isEmpty() ? ToQ(text) : before + "\n" + ToQ(text));
}

// A converted entry keeps its GIF's path, the options' fingerprint and its input stamp, which let
// StartConverting leave it as it is next time.
void Form1::EntryHasFinished(int32_t nEntry, const EntryOutcome& outcome) {
    QTreeWidgetItem* item = RunItem(nEntry);
    if (!item) return;
    const QString reason = ToQ(outcome.reason);
    switch (outcome.kind) {
        case EntryOutcome::Kind::Converted: {
            const QFileInfo result(ToQ(outcome.outputPath));
            // The size is read from the written file and shown in SI units with two decimals, such
            // as "Done, 1.25 MB".
            QString status = QString("Done, %1").arg(QLocale().formattedDataSize(result.size(), 2, QLocale::DataSizeSIFormat));
            if (item->data(2, Qt::UserRole).toBool()) status += ", replaced " + result.fileName();
            if (!outcome.warning.empty()) status += "; " + ToQ(outcome.warning);
            item->setText(1, status);
            item->setData(1, Qt::UserRole, result.absoluteFilePath());
            // What the entry was converted with, so that a rerun can leave it be.
            item->setData(1, kConvertedWith, m_runFingerprint);
            item->setData(1, kInputStamp, InputStamp(item));
            m_lastResultFolder = result.absolutePath();
            break;
        }
        case EntryOutcome::Kind::Failed: item->setText(1, "Failed: " + reason); break;
        case EntryOutcome::Kind::Skipped: item->setText(1, "Skipped: " + reason); break;
    }
    // A failed or skipped entry shows no GIF name, even one EntryIsNamed set earlier.
    if (outcome.kind != EntryOutcome::Kind::Converted) {
        // No GIF of that name came of it.
        item->setText(2, {});
        item->setToolTip(2, {});
    }
    const QString notes = item->toolTip(1);
    // The reason is added to the notes unless a note already holds it; a converted entry with no
    // notes shows its status as its tooltip.
    if (outcome.kind != EntryOutcome::Kind::Converted && !notes.contains(reason))
        item->setToolTip(1, notes.isEmpty() ? reason : notes + "\n" + reason);
    else if (notes.isEmpty()) item->setToolTip(1, item->text(1));
}

void Form1::EntryActivated(QTreeWidgetItem* item) {
    // A converted entry opens its GIF; any other is taken off the list.
    const QString result = item ? item->data(1, Qt::UserRole).toString() : QString();
    if (!result.isEmpty() && !IsBusy()) {
        if (!OpenFile(result)) ShowMessage("No program is set up here to show GIF images: " + result.toStdString());
    }
    else RemoveSelectedEntry();
}

void Form1::OpenOutputFolder() {
    if (!m_lastResultFolder.isEmpty() && !OpenFolder(m_lastResultFolder))
        ShowMessage("No program is set up here to show folders: " + m_lastResultFolder.toStdString());
}

// Cleared only when guard.Test finds the window not busy, as during a folder scan.
void Form1::ClearList() {
    if (RefusedDuringARun()) return;
    ProcedureGuard guard(*this, ErrorContext("Form1", "PushButton4_Click"));
    if (guard.Test(100, [&] { return !IsBusy(); })) guard.Run(102, [&] { fileList->clear(); });
    // The drag source pointed at an item just deleted, so it is forgotten.
    m_dragSource = nullptr;
}

// A cancelled dialog gives an empty folder, and nothing changes.
void Form1::BrowseOutputFolder() {
    ProcedureGuard guard(*this, ErrorContext("Form1", "PushButton7_Click"));
    QString initial, chosen;
    guard.Run(100, [&] { initial = GetSetting("LastFolderDot", ""); });
    guard.Run(102, [&] { chosen = BrowseForFolder("Please select folder:", initial); });
    if (chosen.isEmpty()) return;
    guard.Run(104, [&] { SaveSetting("LastFolderDot", chosen); });
    // The "/" keeps the folder text ending in a separator, as DefaultOutputFolder's does.
    guard.Run(106, [&] { outputFolderText->setText(chosen.endsWith('/') ? chosen : chosen + "/"); });
}

// Both radio buttons are stored, as StartUp reads both back.
void Form1::OutputPlaceChanged() {
    SaveSetting("Option1", BoolToSetting(saveToFolderOption->isChecked()));
    SaveSetting("Option2", BoolToSetting(saveBesideOption->isChecked()));
    folderRow->setEnabled(saveToFolderOption->isChecked());
}

// Without a selection the current entry is removed; entries are deleted one by one, and deleting a
// QTreeWidgetItem takes it off the tree.
void Form1::RemoveSelectedEntry() {
    if (RefusedDuringARun() || IsBusy() || fileList->topLevelItemCount() == 0) return;
    QList<QTreeWidgetItem*> selected = fileList->selectedItems();
    if (selected.isEmpty() && fileList->currentItem()) selected << fileList->currentItem();
    for (QTreeWidgetItem* item : selected) {
        // The drag source is forgotten before its item is deleted, so DragEntryTo never reaches a
        // deleted item.
        if (item == m_dragSource) m_dragSource = nullptr;
        delete item;
    }
}

// step is -1 for up and 1 for down, from Ctrl+Up and Ctrl+Down; the first entry cannot move up nor
// the last move down.
void Form1::MoveCurrentEntry(int step) {
    QTreeWidgetItem* item = fileList->currentItem();
    if (!item || RefusedDuringARun()) return;
    const int from = fileList->indexOfTopLevelItem(item);
    const int to = from + step;
    if (to < 0 || to >= fileList->topLevelItemCount()) return;
    fileList->takeTopLevelItem(from);
    fileList->insertTopLevelItem(to, item);
    fileList->clearSelection();
    // The moved entry stays current and is the only one selected, so repeated Ctrl+arrow keys keep
    // moving it.
    fileList->setCurrentItem(item);
    item->setSelected(true);
}

QString Form1::BrowseForFolder(const QString& prompt, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(this, prompt, initialFolder);
}

// Called for every mouse move over the list; moves only with the button held and a pressed entry.
void Form1::DragEntryTo(const QPoint& position) {
    // A run converts the list as it was when it started: no reordering meanwhile.
    if (!m_mouseDown || m_running) return;
    QTreeWidgetItem* hit = fileList->itemAt(position);
    // Paths in the list are unique, so the same text means the mouse is still over the dragged
    // entry.
    if (!hit || !m_dragSource || hit->text(0) == m_dragSource->text(0)) return;
    // The dragged path travels one entry per step: the two texts change places.
    const QString dragged = m_dragSource->text(0);
    m_dragSource->setText(0, hit->text(0));
    hit->setText(0, dragged);
    fileList->setCurrentItem(hit);
    m_dragSource = hit;
    // Near the list's own top or bottom edge, bring the next entry into view.
    const int index = fileList->indexOfTopLevelItem(hit);
    // With kScrollMargin of 20 and a viewport 300 pixels tall, a mouse above y 20 shows the entry
    // above and one at y 280 or below the entry below.
    if (position.y() < kScrollMargin && index > 0) {
        fileList->scrollToItem(fileList->topLevelItem(index - 1));
    } else if (position.y() >= fileList->viewport()->height() - kScrollMargin &&
               index + 1 < fileList->topLevelItemCount()) {
        fileList->scrollToItem(fileList->topLevelItem(index + 1));
    }
}

// Handles the list's viewport, the list and the output folder field; events not consumed here go
// on to their widgets.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fileList->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: m_mouseDown = true; break;
            case QEvent::MouseMove: DragEntryTo(static_cast<QMouseEvent*>(event)->position().toPoint()); break;
            // The drag ends with the button, and the arrow replaces the drag cursor set when the
            // entry was pressed.
            case QEvent::MouseButtonRelease:
                m_mouseDown = false;
                fileList->viewport()->setCursor(Qt::ArrowCursor);
                break;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Only drops that carry local files are taken.
                auto* drag = static_cast<QDropEvent*>(event);
                const QList<QUrl> urls = drag->mimeData()->hasUrls() ? drag->mimeData()->urls() : QList<QUrl>{};
                // A drag carrying any non-local URL, or no URLs, is refused as a whole.
                const bool files = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) {
                    return u.isLocalFile();
                });
                if (files) drag->acceptProposedAction();
                else drag->ignore();
                // Returning true keeps the tree's own drop handling from also acting on the drag.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                QStringList paths;
                // A drop adds only the local files it carries; folders among them are scanned by
                // AddDroppedPaths.
                for (const QUrl& url : drop->mimeData()->urls())
                    if (url.isLocalFile()) paths << url.toLocalFile();
                drop->acceptProposedAction();
                AddDroppedPaths(paths);
                return true;
            }
            default: break;
        }
    } else if (watched == fileList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            RemoveSelectedEntry();
            return true;
        }
        if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveCurrentEntry(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    } else if (watched == outputFolderText && event->type() == QEvent::FocusIn) {
        // Selecting after the focus event has been handled keeps the click that gave the focus
        // from replacing the selection with a cursor.
        QTimer::singleShot(0, outputFolderText, [this] { outputFolderText->selectAll(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// The window is sized once, at its first show; later shows keep the size the user gave it.
void Form1::showEvent(QShowEvent* event) {
    // Opens wide enough for the list's names beside the details pane and tall
    // enough for every control, as the settings left them, within the screen.
    if (!m_sized) {
        m_sized = true;
        QSize size = centralWidget()->sizeHint();
        // The central widget is the scroll area, so the size wanted is that of the controls inside
        // it.
        if (auto* scroller = qobject_cast<QScrollArea*>(centralWidget()); scroller && scroller->widget())
            size = scroller->widget()->sizeHint();
        // At least 1060 x 940, plus 4 pixels each way.
        size = size.expandedTo(QSize(1060, 940)) + QSize(4, 4);
        // 40 pixels of height are kept free within the screen's available area; on an available
        // area of 1280 x 680 a size of 1064 x 940 becomes 1064 x 640, and the controls scroll.
        if (const QScreen* on = screen()) size = size.boundedTo(on->availableGeometry().size() - QSize(0, 40));
        resize(size);
    }
    QMainWindow::showEvent(event);
}

// While a run is going the close is refused and the run is asked to stop; RunEnded asks for the
// close again.
void Form1::closeEvent(QCloseEvent* event) {
    if (m_running) {
        // Let the run unwind first; it closes the window again when it has.
        m_closing = true;
        m_stop = true;
        event->ignore();
        return;
    }
    ProcedureGuard guard(*this, ErrorContext("Form1", "Form_QueryUnload"));
    // The GIF document is released before the window goes, and the two event passes let pending
    // events run first.
    guard.Run(100, [&] { m_converter.ReleaseGIFDocument(); });
    guard.Run(102, [&] { QCoreApplication::processEvents(); });
    guard.Run(104, [&] { QCoreApplication::processEvents(); });
    event->accept();
}

// Refused during a run; a cancelled dialog gives an empty list, and adding it changes nothing.
void Form1::AddFiles() {
    if (RefusedDuringARun()) return;
    ProcedureGuard guard(*this, ErrorContext("Form1", "PushButton1_Click"));
    QStringList chosen;
    guard.Run(100, [&] {
        chosen = GetOpenFileNames("Add File(s) - Hold Ctrl to select multiple files", AddFilesFilters(),
                                  GetSetting("LastFilesFolder", ""));
    });
    // The dialog starts next time where these files were.
    if (!chosen.isEmpty()) SaveSetting("LastFilesFolder", QFileInfo(chosen.front()).absolutePath());
    guard.Run(102, [&] { AddNewEntries(chosen); });
}

// Asks for an extension, then a folder, and adds every file found beneath it; cancelling either
// question stops there.
void Form1::AddFolder() {
    if (RefusedDuringARun()) return;
    ProcedureGuard guard(*this, ErrorContext("Form1", "PushButton3_Click"));
    QString extension, folder;
    guard.Run(100, [&] {
        extension = InputBox("Enter file extension to load:\n\n(* for all files, txt for all txt files, doc for all "
                             "doc files, etc.)",
                             GetSetting("Extension", "avi"));
    });
    // InputBox gives an empty text both when cancelled and when the field is emptied, and both
    // stop here.
    if (extension.isEmpty()) return;
    guard.Run(102, [&] { SaveSetting("Extension", extension); });
    guard.Run(104, [&] { folder = BrowseForFolder("Please select folder:", GetSetting("LastFolder", "")); });
    if (folder.isEmpty()) return;
    guard.Run(333, [&] { SaveSetting("LastFolder", folder); });
    // The busy cursor shows during the scan, which can take a while on large folders.
    guard.Run(106, [&] { SetBusy(true); });
    std::vector<std::string> files;
    guard.Run(108, [&] {
        // A scan inside a conversion's event pump ends when the window is
        // closing; the conversion's own pump then unwinds the run. No
        // exception may cross Qt's event dispatch.
        try {
            files = ScanFolderTree(folder.toStdString(), ExtensionPattern(extension.toStdString()), *this);
        } catch (const ConversionAborted&) {
            files.clear();
        }
    });
    guard.Run(110, [&] {
        QStringList found;
        for (const std::string& file : files) found << QString::fromStdString(file);
        AddNewEntries(found);
    });
    guard.Run(112, [&] { SetBusy(false); });
}

// Adds the sample files recorded at the first start that are not listed yet, then offers to open
// their folder.
void Form1::LoadSamples() {
    if (RefusedDuringARun()) return;
    ProcedureGuard guard(*this, ErrorContext("Form1", "PushButton5_Click"));
    const bool loaded = guard.Run(100, [&] {
        const std::string list = UnscrambleText(GetSetting("Snapshot").toLatin1().toStdString(), kSampleKey);
        for (const std::string& path :
             SamplesToAdd(list, [this](const std::string& p) { return IsInFileList(QString::fromStdString(p)); }))
            AddEntry(QString::fromStdString(path));
    });
    // The offer is made only if the samples were added.
    if (!loaded) return;
    guard.Run(102, [&] {
        if (AskYesNo("Would you like this software to open the folder where these sample files are stored (so that "
                     "you can view them before working with them)?"))
            OpenFolder(QString::fromStdString(ProgramFolder()) + "Samples/");
    });
}

// Folders are scanned with "*.*" and every file found is added, whatever its kind; other paths are
// added as they are.
void Form1::AddDroppedPaths(const QStringList& paths) {
    if (RefusedDuringARun()) return;
    QStringList found;
    for (const QString& path : paths) {
        if (IsFolder(path.toStdString())) {
            std::vector<std::string> files;
            try {
                files = ScanFolderTree(path.toStdString(), "*.*", *this);
            } catch (const ConversionAborted&) {
                // Nothing is added from this drop, not even paths gathered before the folder.
                return;  // the window is closing (see AddFolder)
            }
            for (const std::string& file : files) found << QString::fromStdString(file);
        } else {
            found << path;
        }
    }
    AddNewEntries(found);
}

// Paths added in this call join the set, so a path given twice is added once; with a.avi listed,
// adding a.avi, b.avi and b.avi adds b.avi and reports 2 files already in the list.
void Form1::AddNewEntries(const QStringList& paths) {
    QSet<QString> present;
    for (int i = 0; i < fileList->topLevelItemCount(); ++i) present.insert(fileList->topLevelItem(i)->text(0));
    int already = 0;
    for (const QString& path : paths) {
        if (present.contains(path)) {
            ++already;
            continue;
        }
        present.insert(path);
        AddEntry(path);
    }
    if (already == 1) summaryLabel->setText("1 file is in the list already: not added again.");
    else if (already > 1) summaryLabel->setText(QString("%1 files are in the list already: not added again.").arg(already));
}

// Relative paths are made absolute against the current folder, so they match the absolute paths
// the dialogs and drops give.
void Form1::AddCommandLinePaths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) absolute << QFileInfo(path).absoluteFilePath();
    AddDroppedPaths(absolute);
}

QStringList Form1::GetOpenFileNames(const QString& title, const QString& filters, const QString& initialFolder) {
    return QFileDialog::getOpenFileNames(this, title, initialFolder, filters);
}

QString Form1::InputBox(const QString& prompt, const QString& defaultText) {
    bool ok = false;
    // A cancelled dialog gives an empty text, the same as an empty answer.
    const QString answer = QInputDialog::getText(this, m_title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

bool Form1::AskYesNo(const QString& question) {
    return QMessageBox::question(this, m_title, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// openUrl returns false when no program is set up to open the folder, and callers report that.
bool Form1::OpenFolder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// Opens the file with the program the desktop has for its kind; false when there is none.
bool Form1::OpenFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace velmora
