/*
 * Builds the debug dialog, which has two groups aimed at port 0's device: load a file into SDRAM
 * and run it, and read flash pages into a folder. Setup supplies the discovery, the CPU and DDR
 * types, the hand-off template and three callbacks, and the constructor fills any empty callback
 * with a default. Boot and Load and Run each run the load worker on another thread while a local
 * event loop waits on this thread. Read starts a worker kept in read_worker_, and while reading_
 * is set the dialog refuses to close. The destructor joins that worker.
 */
#include "tool/console/window/dialogs/other_function_dialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "platform/message_box.h"
#include "tool/device/discovery.h"

namespace tarnbeck {

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

std::string text_of(const QLineEdit* edit) { return edit->text().toStdString(); }

// The edits of first sector and count are taken as signed integers.
std::int32_t signed_value(const QLineEdit* edit) {
  // strtol stops at the first non-digit and gives 0 for text with no leading number, so "12abc"
  // reads as 12 and an empty edit as 0. A minus sign is kept, so "-3" is passed on as -3.
  return static_cast<std::int32_t>(std::strtol(text_of(edit).c_str(), nullptr, 10));
}

QLineEdit* edit_named(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QPushButton* button_named(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(q(text), parent);
  button->setObjectName(name);
  // Without this, the focused button in a QDialog would also be pressed by Enter.
  button->setAutoDefault(false);
  return button;
}

std::string open_file_dialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(q("*.*(*.*)"));
  dialog.setDefaultSuffix(q("NULL"));
  // An empty string means cancel, and every caller of choose_file returns on empty.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string folder_browser(QWidget* parent) {
  // Cancelling gives an empty string, which OnBrowse ignores, so the folder edit keeps its text.
  return QFileDialog::getExistingDirectory(parent, q("请选择保存目录")).toStdString();
}

}  // namespace

otherfunciton::otherfunciton(Setup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
  // Only empty callbacks are replaced, so a test can pass its own opener and choosers in Setup.
  if (!setup_.open_by_index) setup_.open_by_index = present_device_opener();
  if (!setup_.choose_file) setup_.choose_file = open_file_dialog;
  if (!setup_.choose_folder) setup_.choose_folder = folder_browser;
  setWindowTitle(q("内存调试与文件读取"));

  auto* sdram = new QGroupBox(q("SDRAM代码加载调试"), this);
  auto* sdram_layout = new QGridLayout(sdram);
  load_address_ = edit_named("loadAddress", sdram);
  start_address_ = edit_named("startAddress", sdram);
  boot_ = button_named("Boot设备", "bootButton", sdram);
  load_and_run_ = button_named("加载并执行", "loadAndRunButton", sdram);
  sdram_layout->addWidget(new QLabel(q("加载至内存地址："), sdram), 0, 0);
  sdram_layout->addWidget(load_address_, 0, 1);
  sdram_layout->addWidget(new QLabel(q("执行地址："), sdram), 1, 0);
  sdram_layout->addWidget(start_address_, 1, 1);
  sdram_layout->addWidget(boot_, 0, 2);
  sdram_layout->addWidget(load_and_run_, 1, 2);

  auto* flash = new QGroupBox(q("FLASH数据读取"), this);
  auto* flash_layout = new QVBoxLayout(flash);
  flash_layout->addWidget(new QLabel(q("FLASH数据保存路径:(demo.bin)"), flash));
  auto* folder_row = new QHBoxLayout;
  folder_ = edit_named("folder", flash);
  browse_ = button_named("浏览", "browseButton", flash);
  folder_row->addWidget(folder_);
  folder_row->addWidget(browse_);
  flash_layout->addLayout(folder_row);
  auto* pages = new QGroupBox(q("按页连续读取"), flash);
  auto* pages_layout = new QGridLayout(pages);
  first_sector_ = edit_named("firstSector", pages);
  sector_count_ = edit_named("sectorCount", pages);
  read_ = button_named("读取", "readButton", pages);
  pages_layout->addWidget(new QLabel(q("读取起始页"), pages), 0, 0);
  pages_layout->addWidget(first_sector_, 0, 1);
  pages_layout->addWidget(new QLabel(q("读取页总数"), pages), 1, 0);
  pages_layout->addWidget(sector_count_, 1, 1);
  pages_layout->addWidget(read_, 0, 2, 2, 1);
  flash_layout->addWidget(pages);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sdram);
  layout->addWidget(flash);

  connect(boot_, &QPushButton::clicked, this, &otherfunciton::OnBootDevice);
  connect(load_and_run_, &QPushButton::clicked, this, &otherfunciton::OnLoadAndRun);
  connect(browse_, &QPushButton::clicked, this, &otherfunciton::OnBrowse);
  connect(read_, &QPushButton::clicked, this, &otherfunciton::OnRead);

  // The load controls stay disabled until a Boot has run.
  enable_load_controls(false);
  port_.load.load_address = 0;
  port_.load.start_address = 0;
}

otherfunciton::~otherfunciton() { wait_for_read(); }

void otherfunciton::enable_load_controls(bool enabled) {
  load_and_run_->setEnabled(enabled);
  load_address_->setEnabled(enabled);
  start_address_->setEnabled(enabled);
}

bool otherfunciton::prepare_port0_device() {
  // setup_.discovery is dereferenced without a check, so it must be non-null. When no port 0
  // device is found, the caller returns without any message.
  const auto path = find_port0_device(*setup_.discovery);
  if (!path) return false;
  prepare_port0(port_, *path, setup_.cpu_type);
  return true;
}

void otherfunciton::run_load_worker_and_wait() {
  // The dialog waits for the worker and takes no input meanwhile; the loop
  // only serves the message boxes the worker raises on this thread.
  QEventLoop loop;
  // The worker takes the loop by reference; this is valid because the loop outlives the join
  // below.
  std::thread worker([this, &loop] {
    run_load_worker(port_, setup_.open_by_index);
    // The quit is queued to the loop's thread. If the worker finishes before exec starts, the
    // event waits in the queue and still ends the loop, so exec cannot hang.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // exec must come before join. Joining first would block the very thread that has to serve the
  // worker's message boxes.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}

void otherfunciton::OnBootDevice() {
  if (!prepare_port0_device()) return;
  run_load_worker_and_wait();
  // The controls are enabled whenever the worker returns, whatever its outcome.
  enable_load_controls(true);
}

void otherfunciton::OnLoadAndRun() {
  std::uint32_t load_address = 0, start_address = 0;
  // The addresses are read before the controls are disabled. The result of parse_addresses is not
  // checked here.
  parse_addresses(text_of(load_address_), text_of(start_address_), load_address, start_address);
  // Only OnBootDevice enables these controls again, so each load needs a new Boot, even if the
  // file choice below is cancelled.
  enable_load_controls(false);
  const std::string file = setup_.choose_file(this);
  if (file.empty()) return;
  const auto path = find_port0_device(*setup_.discovery);
  if (!path) return;
  // Unlike Boot, this does not go through prepare_port0. It fills port_ directly: the device path,
  // handle -1, notify index 0, and a load record built from the parsed addresses.
  port_.context.device_path = *path;
  port_.context.handle = -1;
  port_.context.notify_index = 0;
  port_.load = {0, load_address, start_address};
  port_.slot_path = file;
  run_load_worker_and_wait();
}

void otherfunciton::OnBrowse() {
  const std::string folder = setup_.choose_folder(this);
  if (folder.empty()) return;
  folder_->setText(QString::fromStdString(folder));
}

void otherfunciton::OnRead() {
  // A click while a read is running is ignored.
  if (reading_.load()) return;
  if (!prepare_port0_device()) return;
  port_.slot_path = text_of(folder_);
  // The range is checked before anything is disabled, so an invalid entry leaves the dialog
  // usable.
  if (!set_read_range(port_, signed_value(first_sector_), signed_value(sector_count_))) {
    platform::message_box("读取起始页或读取页总数无效!");
    return;
  }
  // Everything stays disabled until the dialog is opened again, so that no
  // second action starts beside the reading.
  for (QWidget* control : findChildren<QWidget*>()) control->setEnabled(false);
  // The thread of a previous read may still be joinable. Assigning a new std::thread over a
  // joinable one would call std::terminate.
  wait_for_read();
  // The flag is set before the thread starts, so reject and closeEvent refuse at once.
  reading_.store(true);
  // The boot setup is built on this thread and copied into the worker's lambda.
  const BootSetup boot = boot_setup_of(setup_.program_directory, setup_.cpu_type, setup_.ddr_type);
  read_worker_ = std::thread([this, boot] {
    run_read_worker(port_, setup_.handoff, boot);
    // Clearing the flag allows closing again. The thread object itself is joined later, by the
    // next read or the destructor.
    reading_.store(false);
  });
}

void otherfunciton::wait_for_read() {
  // Does nothing when no read was started or the last one was already joined.
  if (read_worker_.joinable()) read_worker_.join();
}

// The dialog stays open while a read is under way: its worker shows its
// result in a message box on this thread.
void otherfunciton::reject() {
  // Escape and the Exit path reach this, and both are ignored during a read.
  if (reading_.load()) return;
  QDialog::reject();
}

// This handles the window's close button, which reject does not cover.
void otherfunciton::closeEvent(QCloseEvent* event) {
  if (reading_.load()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tarnbeck
