#pragma once
// Byte order of every stored and wire format of the system: multi-byte integers are
// little-endian. One home for the encoding, so no codec shifts bytes by hand.
//
// The fixed-width forms (LoadLE32, StoreLE16, AppendLE64, ...) are for formats with a named field
// width; the width-generic forms (LoadLE<T>, StoreLE<T>, AppendLE<T>) are for codecs that take the
// width from a type. Bytes may be Byte (std::uint8_t), char, signed char or std::byte.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace kx {

template <class B>
concept ByteLike = std::same_as<B, unsigned char> || std::same_as<B, char> || std::same_as<B, signed char> ||
    std::same_as<B, std::byte>;

template <class T>
concept FixedWidthInteger = std::integral<T> && !std::same_as<T, bool>;

template <class C>
concept ByteContainer = ByteLike<typename C::value_type>;

namespace byte_order_detail {

// One expression over the byte indexes, unrolled, so the optimiser turns each into a single
// load or store.
template <class U, ByteLike B, std::size_t... I>
constexpr void Store(B* out, U u, std::index_sequence<I...>) noexcept {
  ((out[I] = static_cast<B>(static_cast<std::uint8_t>(u >> (8 * I)))), ...);
}

template <class U, ByteLike B, std::size_t... I>
constexpr U Load(const B* in, std::index_sequence<I...>) noexcept {
  return static_cast<U>((static_cast<U>(U{static_cast<std::uint8_t>(in[I])} << (8 * I)) | ...));
}

}  // namespace byte_order_detail

// Writes sizeof(T) bytes of value, least significant first.
template <FixedWidthInteger T, ByteLike B>
constexpr void StoreLE(B* out, T value) noexcept {
  byte_order_detail::Store(out, static_cast<std::make_unsigned_t<T>>(value), std::make_index_sequence<sizeof(T)>{});
}

// Reads sizeof(T) bytes, least significant first; a signed T takes the same bits.
template <FixedWidthInteger T, ByteLike B>
constexpr T LoadLE(const B* in) noexcept {
  return static_cast<T>(byte_order_detail::Load<std::make_unsigned_t<T>>(in, std::make_index_sequence<sizeof(T)>{}));
}

// Appends sizeof(T) bytes of value to a byte container (std::string, std::vector<Byte>, ...).
template <FixedWidthInteger T, ByteContainer Container>
void AppendLE(Container& out, T value) {
  typename Container::value_type bytes[sizeof(T)];
  StoreLE(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// ---- fixed widths ----

template <ByteLike B>
constexpr void StoreLE16(B* out, std::uint16_t value) noexcept {
  StoreLE(out, value);
}
template <ByteLike B>
constexpr void StoreLE32(B* out, std::uint32_t value) noexcept {
  StoreLE(out, value);
}
template <ByteLike B>
constexpr void StoreLE64(B* out, std::uint64_t value) noexcept {
  StoreLE(out, value);
}

template <ByteLike B>
constexpr std::uint16_t LoadLE16(const B* in) noexcept {
  return LoadLE<std::uint16_t>(in);
}
template <ByteLike B>
constexpr std::uint32_t LoadLE32(const B* in) noexcept {
  return LoadLE<std::uint32_t>(in);
}
template <ByteLike B>
constexpr std::uint64_t LoadLE64(const B* in) noexcept {
  return LoadLE<std::uint64_t>(in);
}

// Spans of exactly the field's size, so a short buffer does not compile.
constexpr void StoreLE16(std::span<std::uint8_t, 2> out, std::uint16_t value) noexcept { StoreLE(out.data(), value); }
constexpr void StoreLE32(std::span<std::uint8_t, 4> out, std::uint32_t value) noexcept { StoreLE(out.data(), value); }
constexpr void StoreLE64(std::span<std::uint8_t, 8> out, std::uint64_t value) noexcept { StoreLE(out.data(), value); }
constexpr std::uint16_t LoadLE16(std::span<const std::uint8_t, 2> in) noexcept { return LoadLE16(in.data()); }
constexpr std::uint32_t LoadLE32(std::span<const std::uint8_t, 4> in) noexcept { return LoadLE32(in.data()); }
constexpr std::uint64_t LoadLE64(std::span<const std::uint8_t, 8> in) noexcept { return LoadLE64(in.data()); }

template <ByteContainer Container>
void AppendLE16(Container& out, std::uint16_t value) {
  AppendLE(out, value);
}
template <ByteContainer Container>
void AppendLE32(Container& out, std::uint32_t value) {
  AppendLE(out, value);
}
template <ByteContainer Container>
void AppendLE64(Container& out, std::uint64_t value) {
  AppendLE(out, value);
}

}  // namespace kx
