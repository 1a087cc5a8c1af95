/*
 * Builds a form dialog that edits AviCompressionOptions: a compressor choice, a 1–100 quality
 * slider with its value shown beside it, a key-frame field and a data-rate field. It also has two
 * check boxes, read through ForEveryMovie and DontAskAgain. SetOptions loads options into the
 * widgets and Options reads them back. In both, combo index 1 means Motion JPEG and any other
 * index means full frames.
 */
#include "app/AviCompressionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace velmora {

AviCompressionDialog::AviCompressionDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Video Compression");
    auto* layout = new QFormLayout(this);
    m_compressor = new QComboBox(this);
    m_compressor->addItem("Full Frames (Uncompressed)");
    m_compressor->addItem("Motion JPEG");
    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setRange(1, 100);
    m_quality->setValue(85);
    // The label starts at "85" by hand. The valueChanged connection below is made after
    // setValue(85), so it never reports that first value.
    auto* qualityValue = new QLabel("85", this);
    m_keyFrames = new QSpinBox(this);
    // A range of 1..1 pins key frames to every frame. Options therefore always returns 1, and
    // SetOptions never sets this field.
    m_keyFrames->setRange(1, 1);
    m_keyFrames->setValue(1);
    m_keyFrames->setSuffix(" frame");
    m_dataRate = new QSpinBox(this);
    m_dataRate->setRange(0, 1000000);
    // At the minimum, 0, the box shows "No limit" instead of a number.
    m_dataRate->setSpecialValueText("No limit");
    m_dataRate->setSuffix(" KB/s");
    auto* quality = new QWidget(this);
    auto* qualityLayout = new QHBoxLayout(quality);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->addWidget(m_quality, 1);
    qualityLayout->addWidget(qualityValue);
    layout->addRow("Compressor:", m_compressor);
    layout->addRow("Compression Quality:", quality);
    layout->addRow("Key Frame Every:", m_keyFrames);
    layout->addRow("Data Rate:", m_dataRate);
    m_everyMovie = new QCheckBox("Use these settings for every movie in this run", this);
    m_everyMovie->setObjectName("everyMovie");
    layout->addRow(m_everyMovie);
    m_dontAsk = new QCheckBox("Don't ask again (the window's \"Ask how to store their images\" asks again)", this);
    m_dontAsk->setObjectName("dontAsk");
    layout->addRow(m_dontAsk);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_quality, &QSlider::valueChanged, qualityValue, [qualityValue](int v) { qualityValue->setNum(v); });
    // Quality and data rate apply only to Motion JPEG, so both are disabled for full frames.
    const auto updateEnabled = [this] {
        const bool jpeg = m_compressor->currentIndex() == 1;
        m_quality->setEnabled(jpeg);
        m_dataRate->setEnabled(jpeg);
    };
    connect(m_compressor, &QComboBox::currentIndexChanged, this, updateEnabled);
    // This runs once by hand because the first addItem already made index 0 current before the
    // connection existed.
    updateEnabled();
}

bool AviCompressionDialog::ForEveryMovie() const { return m_everyMovie->isChecked(); }

bool AviCompressionDialog::DontAskAgain() const { return m_dontAsk->isChecked(); }

void AviCompressionDialog::SetOptions(const AviCompressionOptions& options) {
    // Changing the index here emits currentIndexChanged, which refreshes the enabled state.
    m_compressor->setCurrentIndex(options.compressor == AviCompressionOptions::Compressor::MotionJpeg ? 1 : 0);
    m_quality->setValue(options.quality);
    m_dataRate->setValue(options.dataRateKBps);
}

AviCompressionOptions AviCompressionDialog::Options() const {
    AviCompressionOptions options;
    options.compressor = m_compressor->currentIndex() == 1 ? AviCompressionOptions::Compressor::MotionJpeg
                                                           : AviCompressionOptions::Compressor::FullFrames;
    options.quality = m_quality->value();
    options.keyFrameEvery = m_keyFrames->value();
    options.dataRateKBps = m_dataRate->value();
    return options;
}

}  // namespace velmora
