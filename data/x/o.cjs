/* Velmora's window skin: a Qt style sheet, applied when this file sits in
   x/ beside the program. */

QMainWindow, QWidget#central {
    background: #f4f6f9;
}

QWidget {
    font-size: 10pt;
    color: #1f2933;
}

QTreeWidget {
    background: #ffffff;
    border: 1px solid #cfd6df;
    border-radius: 6px;
    alternate-background-color: #f7f9fc;
    selection-background-color: #2f6fde;
    selection-color: #ffffff;
}

QTreeWidget::item {
    padding: 4px 2px;
}

QHeaderView {
    background: #e9edf3;
    border-top-left-radius: 6px;
    border-top-right-radius: 6px;
}

QHeaderView::section {
    background: #e9edf3;
    color: #3e4c59;
    border: none;
    border-bottom: 1px solid #cfd6df;
    padding: 6px 8px;
    font-weight: 600;
}

QGroupBox {
    background: #ffffff;
    border: 1px solid #d9dfe7;
    border-radius: 6px;
    margin-top: 14px;
    padding: 10px 8px 8px 8px;
    font-weight: 600;
}

QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 4px;
    color: #3e4c59;
}

QGroupBox QLabel, QGroupBox QRadioButton {
    font-weight: normal;
}

QLineEdit {
    background: #ffffff;
    border: 1px solid #c3ccd7;
    border-radius: 4px;
    padding: 4px 6px;
    font-weight: normal;
}

QLineEdit:focus {
    border-color: #2f6fde;
}

QLineEdit:disabled {
    background: #eef1f5;
    color: #9aa5b1;
}

QPushButton {
    background: #ffffff;
    border: 1px solid #c3ccd7;
    border-radius: 5px;
    padding: 6px 12px;
    font-weight: normal;
}

QPushButton:hover {
    background: #eef3fc;
    border-color: #2f6fde;
}

QPushButton:pressed {
    background: #dce7fa;
}

QPushButton:disabled {
    color: #9aa5b1;
}

QPushButton#PushButton2 {
    background: #2f6fde;
    border: 1px solid #2459b8;
    color: #ffffff;
    font-size: 11pt;
    font-weight: 600;
    padding: 9px 16px;
}

QPushButton#PushButton2:hover {
    background: #285fc2;
}

QPushButton#PushButton2:pressed {
    background: #214f9f;
}

QProgressBar {
    background: #e9edf3;
    border: 1px solid #cfd6df;
    border-radius: 5px;
    text-align: center;
    min-height: 22px;
    color: #1f2933;
}

QProgressBar::chunk {
    background: #7fb0ff;
    border-radius: 4px;
}

/* A visible focus frame on every control, for those who use the keyboard. */
QPushButton:focus, QComboBox:focus, QCheckBox:focus, QRadioButton:focus, QTreeWidget:focus {
    outline: none;
    border: 2px solid #2f6fde;
}

QPushButton#PushButton2:focus {
    border: 2px solid #0f2f6b;
}

QCheckBox:focus, QRadioButton:focus {
    border-radius: 3px;
    padding: 1px;
}

QPushButton#stop {
    padding: 9px 16px;
    font-size: 11pt;
}

QComboBox {
    background: #ffffff;
    border: 1px solid #c3ccd7;
    border-radius: 4px;
    padding: 3px 6px;
    font-weight: normal;
}

QGroupBox QCheckBox {
    font-weight: normal;
}

QLabel#summary {
    color: #3e4c59;
}

/* Message boxes and dialogs follow the window's look. */
QMessageBox, QDialog {
    background: #f4f6f9;
}

QMessageBox QLabel {
    font-size: 10pt;
}
