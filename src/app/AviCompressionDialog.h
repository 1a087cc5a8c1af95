// The video compression dialog for the temporary AVI of an SWF movie: the
// compressor, its quality, and the key-frame and data-rate fields.
#pragma once

#include <QDialog>

#include "video/AviWriter.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QSpinBox;

namespace velmora {

class AviCompressionDialog : public QDialog {
    Q_OBJECT

public:
    explicit AviCompressionDialog(QWidget* parent = nullptr);
    AviCompressionOptions Options() const;
    void SetOptions(const AviCompressionOptions& options);
    // "Don't ask again" is ticked.
    bool DontAskAgain() const;
    // "Use these settings for every movie in this run" is ticked.
    bool ForEveryMovie() const;

private:
    QComboBox* m_compressor;
    QSlider* m_quality;
    QSpinBox* m_keyFrames;
    QSpinBox* m_dataRate;
    QCheckBox* m_everyMovie;
    QCheckBox* m_dontAsk;
};

}  // namespace velmora
