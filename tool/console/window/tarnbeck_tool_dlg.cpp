/*
 * Builds the main window from Qt widgets and keeps it in step with ConsoleModel. Each operator
 * action calls the model, then refresh copies the model's state back into the controls. Widgets
 * whose change signals have handlers are updated under signal blockers, so that copying never
 * re-enters a handler. A 2 s timer drives dispatch_tick, and a 50 ms timer applies the model's
 * lock_tick to the controls. Job threads report through WindowProgressSink, which runs
 * OnDeviceProgress on the window's thread and blocks until it is done. Closing must pass the
 * model's request_close, and the sub-dialogs stop both timers while they run.
 */
#include "tool/console/window/tarnbeck_tool_dlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "tool/console/window/download_list_ctrl.h"
#include "tool/console/window/pictures.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

// One overload takes std::string and the other takes UTF-8 literals, so both kinds of text reach
// the widgets the same way.
QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(const char* text) { return QString::fromUtf8(text); }

constexpr int kDispatchIntervalMs = 2000;
constexpr int kLockIntervalMs = 50;

// Buttons never become default, so Enter cannot click one; keyPressEvent swallows Enter as well.
QPushButton* plain_button(const char* text, QWidget* parent) {
  auto* b = new QPushButton(q(text), parent);
  b->setAutoDefault(false);  // Enter does nothing in this window
  b->setDefault(false);
  return b;
}

}  // namespace

void CTarnbeckToolDlg::WindowProgressSink::device_progress(int port, int code, std::int32_t value) {
  // A blocking queued call from the window's own thread would deadlock, so that case is handled
  // directly.
  if (QThread::currentThread() == dlg_.thread()) {
    dlg_.OnDeviceProgress(port, code, value);
    return;
  }
  // The job thread is held here until the window has updated the port's row.
  QMetaObject::invokeMethod(&dlg_, [this, port, code, value] { dlg_.OnDeviceProgress(port, code, value); },
                            Qt::BlockingQueuedConnection);
}

CTarnbeckToolDlg::CTarnbeckToolDlg(ConsoleBackend& backend, JobPorts& jobs, QWidget* parent)
    : QDialog(parent), model_(backend, jobs) {
  // This chooser is the default; set_file_chooser replaces it.
  choose_file_ = [](QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(q("*.*(*.*)"));
    dialog.setDefaultSuffix(q("NULL"));
    // Gives an empty string on cancel or when nothing is selected, and browse treats an empty
    // string as no choice.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
  };
  // Controls must exist before connect_handlers wires them. The timers are only configured here;
  // initialise starts them.
  build_controls();
  connect_handlers();
  dispatch_timer_.setInterval(kDispatchIntervalMs);
  lock_timer_.setInterval(kLockIntervalMs);
  connect(&dispatch_timer_, &QTimer::timeout, this, &CTarnbeckToolDlg::OnDispatchTimer);
  connect(&lock_timer_, &QTimer::timeout, this, &CTarnbeckToolDlg::OnLockTimer);
}

CTarnbeckToolDlg::~CTarnbeckToolDlg() = default;

void CTarnbeckToolDlg::build_controls() {
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

  auto* files = new QGroupBox(q("选择烧录文件"), this);
  auto* files_grid = new QGridLayout(files);
  // Each slot gets one grid row, with the check box, history list and browse button in columns 0
  // to 2. Column 1 takes the spare width.
  for (int i = 0; i < kMaxFiles; ++i) {
    slot_checks_[i] = new QCheckBox(files);
    slot_checks_[i]->setObjectName(QString("slotCheck%1").arg(i));
    slot_checks_[i]->setMinimumWidth(110);
    slot_lists_[i] = new QComboBox(files);
    slot_lists_[i]->setObjectName(QString("slotList%1").arg(i));
    // The list keeps a width of about 28 characters however long its paths are, and
    // widen_drop_down sizes the popup separately.
    slot_lists_[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    slot_lists_[i]->setMinimumContentsLength(28);
    slot_browse_[i] = plain_button("打开...", files);
    slot_browse_[i]->setObjectName(QString("slotBrowse%1").arg(i));
    files_grid->addWidget(slot_checks_[i], i, 0);
    files_grid->addWidget(slot_lists_[i], i, 1);
    files_grid->addWidget(slot_browse_[i], i, 2);
  }
  files_grid->setColumnStretch(1, 1);

  mode_button_ = plain_button("高级模式>>", this);
  mode_button_->setObjectName("modeButton");
  serial_button_ = plain_button("烧写序列号", this);
  serial_button_->setObjectName("serialButton");

  banner_ = new QLabel(this);
  banner_->setPixmap(banner_picture(300, 64));

  auto* burn = new QGroupBox(q("烧录"), this);
  auto* burn_grid = new QGridLayout(burn);
  cpu_label_ = new QLabel(q("CPU型号："), burn);
  QPalette red = cpu_label_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  cpu_label_->setPalette(red);
  cpu_list_ = new QComboBox(burn);
  cpu_list_->setObjectName("cpuList");
  // The list is filled once, and its item index is what select_cpu receives.
  for (const char* name : kCpuNames) cpu_list_->addItem(q(name));
  board_list_ = new QComboBox(burn);
  board_list_->setObjectName("boardList");
  media_list_ = new QComboBox(burn);
  media_list_->setObjectName("mediaList");
  force_erase_box_ = new QCheckBox(q("烧录前整片擦除"), burn);
  force_erase_box_->setObjectName("forceEraseBox");
  // This box is never enabled, because apply_lock disables it again on every tick. Only its
  // checked state follows the model.
  force_erase_box_->setEnabled(false);
  format_box_ = new QCheckBox(q(kFormatAfterLabel), burn);
  format_box_->setObjectName("formatBox");
  counter_field_ = new QLineEdit(burn);
  counter_field_->setObjectName("counterField");
  counter_field_->setReadOnly(true);
  clear_button_ = plain_button("清除", burn);
  clear_button_->setObjectName("clearButton");
  burn_grid->addWidget(cpu_label_, 0, 0);
  burn_grid->addWidget(cpu_list_, 0, 1, 1, 2);
  burn_grid->addWidget(new QLabel(q("可用烧录配置："), burn), 1, 0);
  burn_grid->addWidget(board_list_, 1, 1, 1, 2);
  burn_grid->addWidget(new QLabel(q("烧录介质："), burn), 2, 0);
  burn_grid->addWidget(media_list_, 2, 1, 1, 2);
  burn_grid->addWidget(force_erase_box_, 3, 0, 1, 3);
  burn_grid->addWidget(format_box_, 4, 0, 1, 3);
  burn_grid->addWidget(new QLabel(q("烧录计数："), burn), 5, 0);
  burn_grid->addWidget(counter_field_, 5, 1);
  burn_grid->addWidget(clear_button_, 5, 2);

  auto* debug = new QGroupBox(q("调试"), this);
  auto* debug_row = new QHBoxLayout(debug);
  log_button_ = plain_button("查看烧录日志", debug);
  log_button_->setObjectName("logButton");
  debug_button_ = plain_button("进入调试", debug);
  debug_button_->setObjectName("debugButton");
  debug_row->addWidget(log_button_);
  debug_row->addWidget(debug_button_);

  list_ = new CDownloadListCtrl(this);
  list_->setObjectName("progressList");

  auto* right = new QVBoxLayout;
  right->addWidget(banner_);
  right->addWidget(burn);
  right->addWidget(debug);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mode_button_);
  buttons->addWidget(serial_button_);
  right->addLayout(buttons);
  right->addStretch(1);

  auto* top = new QHBoxLayout;
  top->addWidget(files, 1);
  top->addLayout(right);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top);
  whole->addWidget(list_, 1);

  // The About item: the window menu of Windows has no counterpart here, so
  // it sits in the window's context menu.
  auto* about = new QAction(q("关于 TarnbeckTool(&A)..."), this);
  connect(about, &QAction::triggered, this, &CTarnbeckToolDlg::OnAbout);
  // With ActionsContextMenu, a right click shows the widget's actions in the order added: the
  // separator, then About.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CTarnbeckToolDlg::connect_handlers() {
  for (int i = 0; i < kMaxFiles; ++i) {
    connect(slot_checks_[i], &QCheckBox::clicked, this, [this, i](bool checked) {
      model_.set_ticked(i, checked);
      refresh();
    });
    connect(slot_browse_[i], &QPushButton::clicked, this, [this, i] { browse(i); });
    // currentIndexChanged also fires when refresh rebuilds the items, which is why refresh blocks
    // this list's signals.
    connect(slot_lists_[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
      model_.select_history(i, index);
      refresh();
    });
  }
  connect(mode_button_, &QPushButton::clicked, this, [this] {
    model_.toggle_mode();
    refresh();
  });
  connect(format_box_, &QCheckBox::clicked, this, [this](bool checked) {
    model_.set_format(checked);
    refresh();
  });
  connect(media_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    model_.select_storage_media(index);
    refresh();
  });
  connect(cpu_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    model_.select_cpu(index);
    refresh();
  });
  connect(board_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An index of -1 occurs when the list is emptied, and it is passed on as an empty board name.
    model_.select_board(index >= 0 ? board_list_->itemText(index).toStdString() : std::string());
    refresh();
  });
  connect(clear_button_, &QPushButton::clicked, this, [this] {
    model_.reset_counter();
    refresh();
  });
  // The sub-dialogs go through run_modal so the timers pause while they are open.
  connect(serial_button_, &QPushButton::clicked, this, [this] { run_modal(run_serial_station_); });
  connect(debug_button_, &QPushButton::clicked, this, [this] { run_modal(run_debug_dialog_); });
  // "查看烧录日志" has no action.
}

void CTarnbeckToolDlg::initialise(bool start_timers_now, const WindowStart& start) {
  setWindowIcon(tool_icon());
  // The model must be opened on the start setting before the title and controls are read from it.
  model_.open_on(start);
  setWindowTitle(q(model_.title()));
  {
    // Filling the list with signals blocked keeps select_storage_media from receiving index 0
    // before refresh applies the model's choice.
    const QSignalBlocker block(media_list_);
    media_list_->clear();
    for (const char* name : kStorageMediaNames) media_list_->addItem(q(name));
  }
  refresh();
  // Timer ticks arrive only through the event loop, so the rows below are in place before the
  // first tick.
  if (start_timers_now) start_timers();

  list_->SetupColumns();
  // The list holds pointers into the model's rows, so those rows must stay in place while the list
  // shows them.
  for (int port = 0; port < wire::kPortCount; ++port) list_->AddRow(&model_.rows().row(port));
  QFont font(q("宋体"));
  font.setPointSize(10);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  list_->setFont(font);
  mode_button_->setFocus();
}

// Copies one slot's label, tick and enabled state, then its history. The history items are rebuilt
// only when their texts differ, which keeps an unchanged list and its popup as they are.
void CTarnbeckToolDlg::refresh_slot(int i) {
  const SlotControls& s = model_.slot(i);
  slot_checks_[i]->setText(q(s.label));
  slot_checks_[i]->setChecked(s.ticked);
  slot_checks_[i]->setEnabled(s.enabled);
  slot_lists_[i]->setEnabled(s.enabled);
  slot_browse_[i]->setEnabled(s.enabled);
  QComboBox* list = slot_lists_[i];
  const QSignalBlocker block(list);
  QStringList entries;
  for (const std::string& e : s.entries) entries << q(e);
  QStringList shown;
  for (int k = 0; k < list->count(); ++k) shown << list->itemText(k);
  // For example, with shown {a, b} and entries {a, b}, nothing is rebuilt. A newly browsed file c
  // giving {c, a, b} clears the list, refills it and rewidens the popup.
  if (shown != entries) {
    list->clear();
    list->addItems(entries);
    widen_drop_down(list);
  }
  // A selected index of -1 leaves the list with no current item.
  list->setCurrentIndex(s.selected);
}

// Applies every slot, the mode text, the three selection lists, the format box, the force-erase
// tick and the counter. The three lists are blocked so their handlers do not feed the values
// straight back into the model.
void CTarnbeckToolDlg::refresh() {
  for (int i = 0; i < kMaxFiles; ++i) refresh_slot(i);
  mode_button_->setText(q(model_.mode_button_text()));
  {
    const QSignalBlocker b1(cpu_list_);
    const QSignalBlocker b2(media_list_);
    const QSignalBlocker b3(board_list_);
    cpu_list_->setCurrentIndex(model_.cpu_index());
    media_list_->setCurrentIndex(model_.storage_media_index());
    QStringList boards;
    for (const std::string& b : model_.board_list().entries) boards << q(b);
    QStringList shown;
    for (int k = 0; k < board_list_->count(); ++k) shown << board_list_->itemText(k);
    if (shown != boards) {
      board_list_->clear();
      board_list_->addItems(boards);
      widen_drop_down(board_list_);
    }
    board_list_->setCurrentIndex(model_.board_list().selected);
  }
  const FormatBox& box = model_.format_box();
  format_box_->setText(q(box.text));
  format_box_->setVisible(box.visible);
  format_box_->setChecked(box.checked);
  format_box_->setEnabled(box.enabled);
  force_erase_box_->setChecked(model_.force_erase_checked());
  counter_field_->setText(QString::number(model_.counter()));
}

// Sets the popup's minimum width to the widest item plus one average character, two frame widths
// and a scroll bar. For example, a 200 px item with a 7 px average character, a 1 px frame and a
// 16 px scroll bar gives 225 px.
void CTarnbeckToolDlg::widen_drop_down(QComboBox* list) {
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int k = 0; k < list->count(); ++k) {
    widest = std::max(widest, metrics.horizontalAdvance(list->itemText(k)) + metrics.averageCharWidth());
  }
  const int edges = 2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const int scroll = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  list->view()->setMinimumWidth(widest + edges + scroll);
}

void CTarnbeckToolDlg::browse(int slot) {
  const QString chosen = choose_file_ ? choose_file_(this) : QString();
  // A cancelled or empty choice leaves the model and controls untouched.
  if (chosen.isEmpty()) return;
  model_.browse(slot, chosen.toStdString());
  refresh();
}

void CTarnbeckToolDlg::OnDispatchTimer() {
  // The counter is shown both before and after the tick, because the dispatch can change it.
  counter_field_->setText(QString::number(model_.counter()));
  // A message box raised by a dispatch ("Invalid handle!") runs a nested
  // event loop in which the timer fires again; the ports must not be taken
  // up by a second dispatch while the first is still going through them.
  if (dispatching_) return;
  dispatching_ = true;
  model_.dispatch_tick();
  dispatching_ = false;
  counter_field_->setText(QString::number(model_.counter()));
}

// settings_enabled switches the nine listed controls as a group. The format box and each slot are
// changed only when the lock gives them a value; otherwise they keep what refresh set.
void CTarnbeckToolDlg::apply_lock(const ControlLock& lock) {
  for (QWidget* w : std::initializer_list<QWidget*>{mode_button_, counter_field_, clear_button_, cpu_list_,
                                                    serial_button_, board_list_, media_list_, log_button_,
                                                    debug_button_}) {
    w->setEnabled(lock.settings_enabled);
  }
  force_erase_box_->setEnabled(false);
  if (lock.format_box_enabled) format_box_->setEnabled(*lock.format_box_enabled);
  for (int i = 0; i < kMaxFiles; ++i) {
    if (!lock.slot_enabled[i]) continue;
    slot_checks_[i]->setEnabled(*lock.slot_enabled[i]);
    slot_lists_[i]->setEnabled(*lock.slot_enabled[i]);
    slot_browse_[i]->setEnabled(*lock.slot_enabled[i]);
  }
}

void CTarnbeckToolDlg::OnLockTimer() {
  counter_field_->setText(QString::number(model_.counter()));
  // Runs every 50 ms, so locking follows the ports' busy state closely.
  apply_lock(model_.lock_tick());
}

void CTarnbeckToolDlg::OnDeviceProgress(int port, int code, int value) {
  // The row is rewritten only when the model reports that the progress changed it.
  if (model_.progress(port, code, value)) list_->RedrawRow(port);
}

void CTarnbeckToolDlg::OnAbout() {
  QMessageBox::about(this, q("关于 TarnbeckTool"), q("TarnbeckTool ") + q(model_.backend().read_tool_version()));
}

void CTarnbeckToolDlg::start_timers() {
  dispatch_timer_.start();
  lock_timer_.start();
}

void CTarnbeckToolDlg::stop_timers() {
  dispatch_timer_.stop();
  lock_timer_.stop();
}

void CTarnbeckToolDlg::run_modal(const std::function<void(QWidget*)>& run) {
  if (!run) return;  // the dialog is not part of this build
  // Only the dispatch timer is checked, and both timers restart only if it was running. After a
  // setup that never started them, they stay stopped.
  const bool were_running = dispatch_timer_.isActive();
  stop_timers();
  run(this);
  if (were_running) start_timers();
}

bool CTarnbeckToolDlg::close_requested() {
  // Once a close is accepted, later requests such as Escape followed by closeEvent succeed without
  // asking the model again.
  if (closing_) return true;
  if (!model_.request_close()) return false;
  closing_ = true;
  stop_timers();
  return true;
}

void CTarnbeckToolDlg::reject() {
  // Escape closes the window only when close_requested agrees.
  if (close_requested()) QDialog::reject();
}

void CTarnbeckToolDlg::closeEvent(QCloseEvent* event) {
  if (close_requested()) {
    QDialog::closeEvent(event);
  } else {
    // A refused close is ignored, so the window stays open.
    event->ignore();
  }
}

void CTarnbeckToolDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Return would otherwise reach QDialog's default-button handling, so they are dropped
  // here.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // the window stays open
  QDialog::keyPressEvent(event);
}

}  // namespace tarnbeck
