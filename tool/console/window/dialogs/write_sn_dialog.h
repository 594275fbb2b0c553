#pragma once
// CWriteSnDialog ("写序列号窗口"): the serial-number station's window. The
// station's cycle is SerialStation; this dialog shows it, runs its 800 ms
// timer and passes Enter on.

#include <QDialog>
#include <QTimer>

#include "tool/jobs/station/serial_station.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnbeck {

class CWriteSnDialog final : public QDialog, private StationView {
  Q_OBJECT

 public:
  // `mask` is the board setting's serial_number.
  CWriteSnDialog(StationDevice& device, std::string mask, QWidget* parent = nullptr);
  ~CWriteSnDialog() override;

  // Handlers, public so that tests can drive one step.
  void OnTimer();
  void OnEnter();

  SerialStation& station() { return station_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  void set_prompt(std::string_view text) override;
  void set_status(std::string_view text) override;
  void show_entry(bool visible) override;
  void focus_entry() override;
  void clear_entry() override;
  bool overwrite_allowed() const override;
  void start_timer(unsigned interval_ms) override;
  void stop_timer() override;
  void wait(unsigned milliseconds) override;

  QLabel* prompt_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* status_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  QPushButton* exit_ = nullptr;
  QTimer timer_;
  SerialStation station_;
};

}  // namespace tarnbeck
