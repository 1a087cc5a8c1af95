// The video compression dialog for the temporary AVI of an SWF movie: the
// compressor, its quality, and the key-frame and data-rate fields.
#pragma once

#include <QDialog>

#include "video/AviWriter.h"

class QComboBox;
class QSlider;
class QSpinBox;

namespace velmora {

class AviCompressionDialog : public QDialog {
    Q_OBJECT

public:
    explicit AviCompressionDialog(QWidget* parent = nullptr);
    AviCompressionOptions Options() const;

private:
    QComboBox* m_compressor;
    QSlider* m_quality;
    QSpinBox* m_keyFrames;
    QSpinBox* m_dataRate;
};

}  // namespace velmora
