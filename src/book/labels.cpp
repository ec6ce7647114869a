// The label table: open addressing over whole labels, their bytes viewed or kept in blocks.
#include "book/labels.h"

#include <cstring>
#include <stdexcept>

namespace sprungel {
namespace {

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDu;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53u;
  value ^= value >> 33;
  return value;
}

constexpr std::size_t kTextBlockBytes = std::size_t{1} << 16;

const char* KeepBytes(LabelTable& table, std::string_view bytes) {
  if (bytes.empty()) {
    return "";
  }
  // A long label gets a block of its own, so that blocks waste little.
  if (bytes.size() > kTextBlockBytes / 4) {
    table.blocks.push_back(std::make_unique<char[]>(bytes.size()));
    std::memcpy(table.blocks.back().get(), bytes.data(), bytes.size());
    // Keep the block with room at the back, if there is one.
    if (table.blocks.size() > 1) {
      std::swap(table.blocks[table.blocks.size() - 1], table.blocks[table.blocks.size() - 2]);
      return table.blocks[table.blocks.size() - 2].get();
    }
    table.room = 0;
    return table.blocks.back().get();
  }
  if (table.blocks.empty() || table.room < bytes.size()) {
    table.blocks.push_back(std::make_unique<char[]>(kTextBlockBytes));
    table.room = kTextBlockBytes;
  }
  char* const place = table.blocks.back().get() + (kTextBlockBytes - table.room);
  std::memcpy(place, bytes.data(), bytes.size());
  table.room -= bytes.size();
  return place;
}

void PlaceInSlots(std::vector<std::uint32_t>& slots, std::uint64_t hash, std::uint32_t entry) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots[slot] == 0) {
      slots[slot] = entry;
      return;
    }
  }
}

// The slots hold no hashes, to stay small: growing hashes each label again.
void GrowSlots(LabelTable& table) {
  std::vector<std::uint32_t> slots(table.slots.empty() ? 64 : 2 * table.slots.size());
  for (const std::uint32_t entry : table.slots) {
    if (entry != 0) {
      PlaceInSlots(slots, HashLabel(BytesOf(table.labels[entry - 1])), entry);
    }
  }
  table.slots.swap(slots);
}

std::uint32_t Find(const LabelTable& table, std::string_view bytes, std::uint64_t hash) {
  if (table.slots.empty()) {
    return kNoLabel;
  }
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t slot = hash & mask; table.slots[slot] != 0; slot = (slot + 1) & mask) {
    const Label& label = table.labels[table.slots[slot] - 1];
    if (label.size == bytes.size() &&
        (bytes.empty() || std::memcmp(label.bytes, bytes.data(), bytes.size()) == 0)) {
      return table.slots[slot] - 1;
    }
  }
  return kNoLabel;
}

}  // namespace

// Eight bytes at a time. Labels come from the author's own file, not from an adversary: a good
// spread is all it needs.
std::uint64_t HashLabel(std::string_view bytes) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ (bytes.size() * 0x87C37B91114253D5u);
  std::size_t index = 0;
  for (; index + 8 <= bytes.size(); index += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + index, 8);
    hash = Mix(hash ^ word) + 0x52DCE729u;
  }
  if (index < bytes.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + index, bytes.size() - index);
    hash = Mix(hash ^ word ^ 0xFF);
  }
  return Mix(hash);
}

std::uint32_t Intern(LabelTable& table, std::string_view bytes, bool bytes_stay) {
  const std::uint64_t hash = HashLabel(bytes);
  if (const std::uint32_t found = Find(table, bytes, hash); found != kNoLabel) {
    return found;
  }
  if (table.labels.size() >= kNoLabel - 2) {
    throw std::length_error("labels");  // the indexes would run into the marks above
  }
  if (2 * (table.labels.size() + 1) > table.slots.size()) {
    GrowSlots(table);
  }
  const auto index = static_cast<std::uint32_t>(table.labels.size());
  Label label;
  label.bytes = bytes_stay ? bytes.data() : KeepBytes(table, bytes);
  label.size = bytes.size();
  table.labels.push_back(label);
  PlaceInSlots(table.slots, hash, index + 1);
  return index;
}

std::uint32_t FindLabel(const LabelTable& table, std::string_view bytes) {
  return Find(table, bytes, HashLabel(bytes));
}

}  // namespace sprungel
