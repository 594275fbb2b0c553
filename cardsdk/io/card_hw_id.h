#pragma once
// The controller revisions the card SDK supports. Each knows its part name,
// its model text (which also names its vendor program folder), its reader and
// tool folders and four capability values the card system builder reads.

#include <memory>
#include <string>

namespace plessa {

class CCardHwId {
 public:
  virtual ~CCardHwId() = default;
  int type() const noexcept { return type_; }

  virtual std::wstring part_name() const = 0;
  virtual std::wstring model_text() const = 0;
  virtual std::wstring reader_folder() const { return L"KX880\\RB52W"; }
  virtual std::wstring tool_folder() const { return L"KX880\\Reader"; }
  virtual int capability_value() const = 0;
  virtual bool capability_flag_a() const = 0;
  virtual bool capability_flag_b() const = 0;
  virtual bool capability_flag_c() const = 0;

 protected:
  explicit CCardHwId(int type) : type_(type) {}

 private:
  int type_;
};

// One revision as a row of constants.
struct CardHwIdTraits {
  int type;
  const wchar_t* model_text;
  const wchar_t* part_name;
  int capability_value;
  bool flag_a;
  bool flag_b;
  bool flag_c;
};

class CTabledHwId : public CCardHwId {
 public:
  explicit CTabledHwId(const CardHwIdTraits& traits) : CCardHwId(traits.type), traits_(traits) {}
  std::wstring part_name() const override { return traits_.part_name; }
  std::wstring model_text() const override { return traits_.model_text; }
  int capability_value() const override { return traits_.capability_value; }
  bool capability_flag_a() const override { return traits_.flag_a; }
  bool capability_flag_b() const override { return traits_.flag_b; }
  bool capability_flag_c() const override { return traits_.flag_c; }

 private:
  CardHwIdTraits traits_;
};

inline constexpr CardHwIdTraits kKX880R0P{12, L"KX880R0P", L"KX880Q-01P/AX", 47, false, false, false};
inline constexpr CardHwIdTraits kKX880R1S{0, L"KX880R1S", L"KX880Q-01S/BX", 47, false, true, false};
inline constexpr CardHwIdTraits kKX883R0M{14, L"KX883R0M", L"KX883Q-01M/AX", 47, false, false, true};
inline constexpr CardHwIdTraits kKX883R1T{1, L"KX883R1T", L"KX883Q-01T/BX", 43, false, true, true};
inline constexpr CardHwIdTraits kKX886R0N{13, L"KX886R0N", L"KX886Q-01N/AX", 0, true, true, false};
inline constexpr CardHwIdTraits kKX886R1V{2, L"KX886R1V", L"KX886Q-01V/AX", 0, true, true, false};

class CKX880R0PHwId : public CTabledHwId {
 public:
  CKX880R0PHwId() : CTabledHwId(kKX880R0P) {}
};
class CKX880R1SHwId : public CTabledHwId {
 public:
  CKX880R1SHwId() : CTabledHwId(kKX880R1S) {}
};
class CKX883R0MHwId : public CTabledHwId {
 public:
  CKX883R0MHwId() : CTabledHwId(kKX883R0M) {}
};
class CKX883R1THwId : public CTabledHwId {
 public:
  CKX883R1THwId() : CTabledHwId(kKX883R1T) {}
};
class CKX886R0NHwId : public CTabledHwId {
 public:
  CKX886R0NHwId() : CTabledHwId(kKX886R0N) {}
};
class CKX886R1VHwId : public CTabledHwId {
 public:
  CKX886R1VHwId() : CTabledHwId(kKX886R1V) {}
};

// The hardware id for a controller type number. Recognised but unsupported
// types throw 0x9000005 "Controller type is <model>, not KX880R0P."; any
// other throws 0x9000005 "[Error] : Incorrect controller type = <n>".
std::unique_ptr<CCardHwId> create_card_hw_id(int controller_type);

}  // namespace plessa
