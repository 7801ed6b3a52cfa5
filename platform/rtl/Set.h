// TSet: a small set of enumeration members stored as bits, bit n for the member of ordinal n,
// in an unsigned integer of the given width (the stored form of option sets).
#pragma once

#include <initializer_list>
#include <type_traits>

namespace rtl {

template <class Enum, class Bits>
class TSet {
    static_assert(std::is_unsigned_v<Bits>);

  public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<Enum> members) {
        for (const Enum m : members) Include(m);
    }
    static constexpr TSet FromBits(Bits bits) {
        TSet s;
        s.FBits = bits;
        return s;
    }

    constexpr Bits ToBits() const { return FBits; }
    constexpr bool Contains(Enum m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TSet& Include(Enum m) {
        FBits = static_cast<Bits>(FBits | Bit(m));
        return *this;
    }
    constexpr TSet& Exclude(Enum m) {
        FBits = static_cast<Bits>(FBits & ~Bit(m));
        return *this;
    }
    constexpr bool operator==(const TSet&) const = default;
    constexpr TSet operator+(TSet other) const { return FromBits(FBits | other.FBits); }
    constexpr TSet operator-(TSet other) const { return FromBits(FBits & ~other.FBits); }

  private:
    static constexpr Bits Bit(Enum m) { return static_cast<Bits>(Bits{1} << static_cast<int>(m)); }
    Bits FBits = 0;
};

}  // namespace rtl
