/*
 * Plans a card system from a flash description, a block map and the merged settings. The
 * constructor checks the context, reads the speed table, picks a layout kind from settings and
 * plane traits, and fills the layout inputs. It then constructs the matching system block, which
 * runs the capacity budget through a source that also records it into budget_. Registers come last
 * because they take the user capacity and protected blocks that the layout decided.
 */
#include "cardsdk/cardsys/card_system.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/layout_choice.h"
#include "cardsdk/cardsys/layout_settings.h"
#include "cardsdk/cardsys/multi_plane_op_block.h"
#include "cardsdk/cardsys/single_plane_op_block.h"
#include "cardsdk/cardsys/speed_table.h"

namespace plessa {
namespace {

// Rejects a context without a flash, block map or settings, and a flash with a zero block size or
// plane count, before anything dereferences or divides by them.
void check_context(const CardSystemContext& context) {
  if (context.flash == nullptr || context.block_map == nullptr || context.settings == nullptr)
    throw CError(L"Invalid card system context.");
  if (context.flash->block_kib() == 0 || context.flash->planes() == 0) throw CError(L"Invalid flash description.");
}

}  // namespace

CCardSystem::CCardSystem(const CardSystemContext& context) {
  check_context(context);
  channel_ = context.channel;
  config_root_ = context.config_root;
  debug_ = context.settings->read_int(L"System", L"Debug") != 0;
  // The speed table comes before the layout in the building order, so a
  // faulty table is reported ahead of any layout failure.
  (void)read_speed_table(*context.settings, context.flash->id_text,
                         static_cast<unsigned>(context.flash->present_chips.size()));
  create_system_block(context);
  build_registers(context);
}

void CCardSystem::create_system_block(const CardSystemContext& context) {
  const CardFlashDescription& flash = *context.flash;
  const LayoutKind kind = choose_layout({read_ini_system_block(*context.settings), flash.planes(), flash.traits[8],
                                         flash.traits[24]});
  MultiPlaneInputs inputs;
  inputs.block_map = context.block_map;
  inputs.present_chips = flash.present_chips;
  inputs.reference_chip = flash.reference_chip;
  inputs.first_table_blocks = context.first_table_blocks;
  inputs.second_table_blocks = context.second_table_blocks;
  inputs.block_kib = flash.block_kib();
  // Without a tick source, the seed falls back to a constant 0.
  const auto ticks = context.tick_count ? context.tick_count : [] { return std::uint32_t{0}; };
  read_layout_settings(*context.settings, ticks, inputs);
  inputs.bank_shape.page_map = context.page_map;
  inputs.bank_shape.extended_query = context.extended_query;
  inputs.bank_shape.flash_id.assign(flash.id_text.begin(), flash.id_text.end());
  inputs.key_piece_bytes = context.key_piece_bytes;
  const BudgetFlash budget_flash{flash.id_text,          flash.page_kib(), flash.pages_per_block(),
                                 flash.blocks_per_device(), flash.planes(), flash.single_bus,
                                 flash.mode_flag};
  // budget_ receives the whole budget each time the layout asks for it, so it holds the figures of
  // the last request.
  inputs.budget = capacity_budget_source(*context.settings, budget_flash, &budget_);
  // The single-plane layout uses no plane shape or interleave settings, so it is built before they
  // are filled.
  if (kind == LayoutKind::single_plane) {
    system_block_ = std::make_unique<CSinglePlaneOpBlock>(inputs);
    return;
  }
  // A single-plane part given fixed positions is one plane programmed alone.
  const bool one_plane = flash.planes() < 2;
  // A one-plane part gets one plane covering the whole address space. Other parts take their plane
  // count, traits word 5 and the addressing derived from the traits.
  inputs.shape = one_plane ? MultiPlaneShape{1, 1, PlaneAddressing(flash.geometry().address_space(), 1, 1, 0)}
                           : MultiPlaneShape{flash.planes(), flash.traits[5], PlaneAddressing::from_traits(flash.traits)};
  inputs.interleave_trait = flash.traits[11] != 0;
  // In debug, the settings decide interleaved programming; otherwise it follows the flash trait.
  inputs.interleave_program = inputs.debug
                                  ? context.settings->read_int(L"Power On Init", L"Interleave Program", 0) != 0
                                  : inputs.interleave_trait;
  if (kind == LayoutKind::ini_fixed) {
    // Fixed roles are read for the table count in settings, with content protection roles only on
    // non-MMC cards that have protection on.
    inputs.fixed = read_fixed_system_roles(
        *context.settings, static_cast<unsigned>(context.settings->read_int(L"System", L"Max Rand Wr Tab Count")),
        inputs.content_protection && !inputs.mmc);
    system_block_ = std::make_unique<CIniSystemBlock>(inputs);
  } else if (kind == LayoutKind::ordered_multi_plane)
    system_block_ = std::make_unique<COrderMultiPlaneOpBlock>(inputs);
  else
    system_block_ = std::make_unique<CMultiPlaneOpBlock>(inputs);
}

void CCardSystem::build_registers(const CardSystemContext& context) {
  // Capacity and protected blocks are read from the built layout, so system_block_ must already
  // exist here.
  register_inputs_.flash = context.flash->register_figures();
  register_inputs_.capacity.user_bytes = system_block_->user_capacity_bytes();
  register_inputs_.capacity.logical_block_kib = context.flash->block_kib();
  register_inputs_.capacity.protected_blocks = system_block_->budget().protected_blocks;
  registers_ = build_card_registers(*context.settings, register_inputs_);
}

}  // namespace plessa
