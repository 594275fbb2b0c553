/*
 * Shows the serial-number station and implements StationView, so that SerialStation drives the
 * window by calling back into it for the prompt, the status, the entry field, the overwrite check
 * box, the timer and waits. In the other direction, the dialog forwards each timer tick and each
 * Enter key to the station. station_ gets *this as its view in the initialiser list but is
 * initialised with the mask only at the end of the constructor, after every widget exists.
 */
#include "tool/console/window/dialogs/write_sn_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/clock.h"

namespace tarnbeck {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CWriteSnDialog::CWriteSnDialog(StationDevice& device, std::string mask, QWidget* parent)
    : QDialog(parent), station_(*this, device) {
  setWindowTitle(q("写序列号窗口"));
  prompt_ = new QLabel(q("请输入序列号："), this);
  prompt_->setObjectName("prompt");
  QFont large = prompt_->font();
  // The prompt and the entry use a font six points larger than the label's default.
  large.setPointSize(large.pointSize() + 6);
  prompt_->setFont(large);
  number_ = new QLineEdit(this);
  number_->setObjectName("serialNumber");
  number_->setFont(large);
  status_ = new QLineEdit(this);
  status_->setObjectName("status");
  status_->setReadOnly(true);
  overwrite_ = new QCheckBox(q("允许覆写"), this);
  overwrite_->setObjectName("allowOverwrite");
  exit_ = new QPushButton(q("退出"), this);
  exit_->setObjectName("exitButton");
  exit_->setAutoDefault(false);  // Enter checks the number instead

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(number_);
  layout->addWidget(status_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(overwrite_);
  bottom->addStretch();
  bottom->addWidget(exit_);
  layout->addLayout(bottom);
  resize(520, 200);

  connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
  connect(&timer_, &QTimer::timeout, this, &CWriteSnDialog::OnTimer);
  // This comes last, so any view call made during initialisation finds the widgets and the timer
  // connection in place.
  station_.initialise(mask);
}

// The timer is stopped before the members are destroyed. station_ is declared after timer_, so it
// is destroyed first.
CWriteSnDialog::~CWriteSnDialog() { timer_.stop(); }

void CWriteSnDialog::OnTimer() { station_.on_timer(); }

void CWriteSnDialog::OnEnter() { station_.on_enter(number_->text().toStdString()); }

void CWriteSnDialog::keyPressEvent(QKeyEvent* event) {
  // Both the main Return key and the keypad Enter are handled without calling the base, so
  // QDialog's default-button handling never sees them.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnEnter();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CWriteSnDialog::done(int result) {
  // done covers accept and reject, and so the Exit button and Escape too. The station is closed
  // before the dialog ends.
  station_.close();
  QDialog::done(result);
}

void CWriteSnDialog::set_prompt(std::string_view text) { prompt_->setText(q(text)); }

void CWriteSnDialog::set_status(std::string_view text) {
  status_->setText(q(text));
  // repaint paints at once, because wait sleeps on this thread and no queued paint would run
  // during it.
  status_->repaint();  // visible during the wait that follows
}

void CWriteSnDialog::show_entry(bool visible) { number_->setVisible(visible); }

void CWriteSnDialog::focus_entry() { number_->setFocus(); }

void CWriteSnDialog::clear_entry() { number_->clear(); }

bool CWriteSnDialog::overwrite_allowed() const { return overwrite_->isChecked(); }

void CWriteSnDialog::start_timer(unsigned interval_ms) { timer_.start(static_cast<int>(interval_ms)); }

void CWriteSnDialog::stop_timer() { timer_.stop(); }

// This blocks the GUI thread for the whole interval.
void CWriteSnDialog::wait(unsigned milliseconds) { platform::sleep_ms(milliseconds); }

}  // namespace tarnbeck
