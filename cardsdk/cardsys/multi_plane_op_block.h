#pragma once
// The multi-plane block layouts: the blocks the firmware programs together
// lie in one group on every plane. CMultiPlaneOpBlock draws each plane on
// its own; COrderMultiPlaneOpBlock keeps the planes of a program-plane set
// in step through partner lists and balances the planes once the write
// caches are out.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/fixed_system_roles.h"
#include "cardsdk/cardsys/multi_plane_pools.h"
#include "cardsdk/cardsys/single_plane_op_block.h"
#include "cardsdk/cardsys/system_block.h"

namespace plessa {

struct MultiPlaneInputs : SinglePlaneInputs {
  MultiPlaneShape shape;
  bool interleave_program = false;  // traits word 11, or the debug override
  bool interleave_trait = false;    // traits word 11 itself
  // Roles whose blocks a settings file names (the fixed-position layout).
  FixedSystemRoles fixed;
};

// The limits the records put on a multi-plane layout: at most 8 planes, and
// program planes that divide them. A CError naming the key otherwise.
void check_multi_plane_shape(const MultiPlaneShape& shape);

class CMultiPlaneOpBlock : public CSystemBlock {
 public:
  explicit CMultiPlaneOpBlock(const MultiPlaneInputs& inputs) : CMultiPlaneOpBlock(inputs, false) {}

  CChipAndBlock CreateSystemBlock() override;
  void TakeDeviceBlock(unsigned chip, std::uint16_t block) override;

  const MultiPlanePools& pools() const noexcept { return pools_; }
  std::uint32_t planes() const noexcept { return pools_.shape().planes; }
  std::uint32_t plane_of(const CChipAndBlock& block) const noexcept {
    return pools_.shape().addressing.plane_of(block.block);
  }
  std::uint32_t group_of(const CChipAndBlock& block) const noexcept {
    return pools_.shape().addressing.group_of(block.block);
  }
  std::uint32_t content_protection_count() const noexcept { return content_protection_count_; }

 protected:
  // `fixed_positions`: the layout whose roles a settings file may fix; its
  // budget never lowers the table count.
  CMultiPlaneOpBlock(const MultiPlaneInputs& inputs, bool ordered, bool fixed_positions = false);

 private:
  void select_chips(const MultiPlaneInputs& inputs);
  void pick_system_entry(const MultiPlaneInputs& inputs);
  void plan_banks(const MultiPlaneInputs& inputs);
  void take_fixed_blocks(const MultiPlaneInputs& inputs);
  void place_fixed_roles(const FixedSystemRoles& fixed);
  void take_role_block(const CChipAndBlock& block);
  void run_budget(const MultiPlaneInputs& inputs);
  void set_ext_udz(const MultiPlaneInputs& inputs);
  void assign_user_data(const MultiPlaneInputs& inputs);
  void assign_write_caches();
  void create_system_records();
  void hand_out_spares();

  bool ordered_ = false;
  bool fixed_positions_ = false;
  FixedSystemRoles fixed_;
  std::vector<unsigned> chips_;
  unsigned reference_chip_ = 0;
  MultiPlanePools pools_;
  std::uint32_t content_protection_count_ = 0;
  std::uint32_t code_bank_blocks_ = 0;
};

class COrderMultiPlaneOpBlock : public CMultiPlaneOpBlock {
 public:
  explicit COrderMultiPlaneOpBlock(const MultiPlaneInputs& inputs) : CMultiPlaneOpBlock(inputs, true) {}

 protected:
  COrderMultiPlaneOpBlock(const MultiPlaneInputs& inputs, bool fixed_positions)
      : CMultiPlaneOpBlock(inputs, true, fixed_positions) {}
};

// The ordered layout with the Sub System Root, Secure System and write table
// blocks at the positions `inputs.fixed` names; those roles are taken out of
// the pools before the budget and never drawn again.
class CIniSystemBlock : public COrderMultiPlaneOpBlock {
 public:
  explicit CIniSystemBlock(const MultiPlaneInputs& inputs) : COrderMultiPlaneOpBlock(inputs, true) {}
};

}  // namespace plessa
