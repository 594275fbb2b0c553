#pragma once
// The card specific data register: SD version 1.0, SD version 2.0 and MMC.
// Each starts from a template of the settings and stores the capacity in
// its size fields; byte 15 is the CRC7.

#include <cstdint>
#include <memory>
#include <string>

#include "cardsdk/cardsys/crc7.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

class CCSD {
 public:
  explicit CCSD(const RegisterImage& template_image) : image_(template_image) {}
  virtual ~CCSD() = default;

  const RegisterImage& image() const noexcept { return image_; }
  // Stores a capacity in bytes into the size fields and reseals the image.
  // A capacity the register cannot describe (nothing, or more than its
  // fields hold) is CError 0x2000003 "[Error] : Out of valid block count.".
  virtual void store_capacity(std::uint64_t capacity) = 0;
  // The register in readable form, one "NAME = value" per field.
  virtual std::string describe() const = 0;

  // Figures decoded from the image.
  std::uint32_t read_bl_len() const noexcept { return image_[5] & 0x0Fu; }
  std::uint32_t block_length() const noexcept { return 1u << read_bl_len(); }
  virtual std::uint64_t capacity() const noexcept = 0;

 protected:
  RegisterImage image_;
};

// Version 1.0 size fields (READ_BL_LEN, WRITE_BL_LEN, C_SIZE, C_SIZE_MULT),
// shared by the SD version 1.0 and the MMC register.
class CCsdVersion1 : public CCSD {
 public:
  using CCSD::CCSD;
  void store_capacity(std::uint64_t capacity) override;
  std::string describe() const override;
  std::uint64_t capacity() const noexcept override;

  std::uint32_t c_size() const noexcept;
  std::uint32_t c_size_mult() const noexcept;
  std::uint32_t write_bl_len() const noexcept;
  std::uint32_t multiplier() const noexcept { return 1u << (c_size_mult() + 2); }

 protected:
  virtual const char* form_name() const noexcept = 0;
};

class CSdCSD final : public CCsdVersion1 {
 public:
  using CCsdVersion1::CCsdVersion1;

 private:
  const char* form_name() const noexcept override { return "SD CSD 1.0"; }
};

class CMmcCSD final : public CCsdVersion1 {
 public:
  using CCsdVersion1::CCsdVersion1;

 private:
  const char* form_name() const noexcept override { return "MMC CSD"; }
};

// Version 2.0: C_SIZE in 512 KiB units less one, 22 bits.
class CSdCSDV20 final : public CCSD {
 public:
  using CCSD::CCSD;
  void store_capacity(std::uint64_t capacity) override;
  std::string describe() const override;
  std::uint64_t capacity() const noexcept override;

  std::uint32_t c_size() const noexcept;
};

// The CSD of an SD or MMC card of the given type: the template ([MMC
// Register] "CSD 4G"/"CSD 1G", [SD Register] "CSD V20"/"CSD V10"), the
// class by the template's structure bits (SD) or MMC, and the capacity less
// [SD Register] "Reduce Card Size" logical blocks stored.
std::unique_ptr<CCSD> build_csd(CIniFile& settings, bool mmc, bool high_capacity, std::uint64_t capacity,
                                std::uint32_t logical_block_kib);

}  // namespace plessa
