/*
 * Turns the bytes of a binary property list into a tree of PropertyValue. document() first has
 * readTrailer() check the field sizes, the object count and the table position, then calls
 * readObject() for the root; the index arithmetic of the later steps relies on those checks.
 * Arrays and dictionaries come back to readObject() for each reference they hold, so a shared
 * object is read once per reference. The reader keeps the trailer's numbers, a mark for each open
 * container and the first error, and serves one document. A false from any step ends the whole
 * parse.
 */
#include "platform/PropertyListReaders.h"

#include <bit>
#include <cstdio>
#include <vector>

namespace tw::platform::plistreaders {
namespace {

constexpr size_t kHeaderSize = 8;   // "bplist00"
constexpr size_t kTrailerSize = 32;

// A reader of "bplist00" files: a header, the objects, a table of their offsets and a trailer
// that names the root. Objects refer to each other by index; every reference is checked.
class BinaryReader {
public:
    // Only a view is kept, so the bytes must outlive the reader. The values it returns own their
    // strings.
    explicit BinaryReader(std::string_view in) : in_(in) {}

    std::optional<PropertyValue> document(std::string& error) {
        PropertyValue root;
        // The trailer must come first: it sets topObject_ and sizes onPath_, which readObject()
        // indexes without a check of its own.
        if (!readTrailer() || !readObject(topObject_, 1, root)) {
            error = "malformed binary property list: " + error_;
            return std::nullopt;
        }
        return root;
    }

private:
    bool fail(std::string what) {
        // Only the first message is kept, so the innermost cause is the one reported.
        if (error_.empty()) error_ = std::move(what);
        return false;
    }

    // A big-endian unsigned number of 1-8 bytes inside [begin, end).
    bool readUnsigned(std::uint64_t at, unsigned size, std::uint64_t end, std::uint64_t& out) {
        // Compares end - at instead of at + size, because a sum near 2^64 would wrap and pass.
        if (size < 1 || size > 8 || at > end || end - at < size) return fail("read past the end of an object");
        out = 0;
        for (unsigned i = 0; i < size; ++i) out = out << 8 | static_cast<unsigned char>(in_[at + i]);
        return true;
    }

    bool readTrailer() {
        // The smallest accepted file has 41 bytes: 8 of header, at least 1 of objects and 32 of
        // trailer. This also keeps the subtraction below from wrapping.
        if (in_.size() < kHeaderSize + 1 + kTrailerSize || in_.substr(0, kHeaderSize) != "bplist00")
            return fail("too short or no bplist00 header");
        const std::uint64_t t = in_.size() - kTrailerSize;
        offsetSize_ = static_cast<unsigned char>(in_[t + 6]);
        refSize_ = static_cast<unsigned char>(in_[t + 7]);
        if (!readUnsigned(t + 8, 8, in_.size(), objectCount_) || !readUnsigned(t + 16, 8, in_.size(), topObject_) ||
            !readUnsigned(t + 24, 8, in_.size(), tableOffset_))
            return false;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail("bad offset or reference size");
        if (tableOffset_ <= kHeaderSize || tableOffset_ > t) return fail("offset table outside the file");
        // The division cannot overflow, where objectCount_ * offsetSize_ could. With 20 bytes
        // between table and trailer and 2-byte offsets, at most 10 objects pass. The count is thus
        // bounded by the file size before onPath_ is allocated.
        if (objectCount_ == 0 || objectCount_ > (t - tableOffset_) / offsetSize_)
            return fail("object count does not fit the offset table");
        if (topObject_ >= objectCount_) return fail("root object out of range");
        onPath_.assign(objectCount_, false);
        return true;
    }

    // Objects lie between the header and the offset table.
    bool objectOffset(std::uint64_t index, std::uint64_t& out) {
        // Needs index below objectCount_; then the product cannot wrap and the entry ends before
        // the trailer.
        if (!readUnsigned(tableOffset_ + index * offsetSize_, offsetSize_, in_.size() - kTrailerSize, out)) return false;
        if (out < kHeaderSize || out >= tableOffset_) return fail("object offset outside the object area");
        return true;
    }

    // The element count in a marker's low nibble, or, when that is 0xF, in the integer after it.
    bool readCount(std::uint64_t& at, unsigned low, std::uint64_t& count) {
        if (low != 0xF) {
            count = low;
            return true;
        }
        if (at >= tableOffset_) return fail("read past the end of an object");
        unsigned char marker = static_cast<unsigned char>(in_[at]);
        // The count is itself stored as an integer object of 1, 2, 4 or 8 bytes. In the bytes 5F
        // 10 14, low is 0xF, marker is 0x10, size is 1 and the count is 20.
        if (marker >> 4 != 0x1 || (marker & 0xF) > 3) return fail("malformed count");
        unsigned size = 1u << (marker & 0xF);
        if (!readUnsigned(at + 1, size, tableOffset_, count)) return false;
        // Moves the caller's position to the first item. A count held in the nibble leaves it
        // alone.
        at += 1 + size;
        return true;
    }

    // Checks that count items of itemSize bytes fit between at and the offset table.
    bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t itemSize) {
        // Callers pass an itemSize of at least 1. Dividing avoids the overflow of count *
        // itemSize, and a count that passes can be used to allocate and index.
        if (at > tableOffset_ || count > (tableOffset_ - at) / itemSize) return fail("object runs past the object area");
        return true;
    }

    // Reads one object and, through the container readers, all it refers to. index must be in
    // range: readTrailer() checks the root and readReference() the others. depth is 1 for the root
    // and grows by one per container level.
    bool readObject(std::uint64_t index, int depth, PropertyValue& out) {
        // A file without shared containers yields at most one value per byte; more means a
        // reference graph built to blow up when expanded into a tree.
        if (++produced_ > in_.size()) return fail("objects shared more often than the file accounts for");
        // Marks stand only for containers still open above this object, so siblings may share one,
        // while an array that lists itself fails here.
        if (onPath_[index]) return fail("an object contains itself");
        std::uint64_t at = 0;
        if (!objectOffset(index, at)) return false;
        const unsigned char marker = static_cast<unsigned char>(in_[at++]);
        const unsigned low = marker & 0xF;
        switch (marker >> 4) {
        case 0x0:
            // Other markers with a high nibble of 0 leave the switch and end as an unsupported
            // type.
            if (marker != 0x08 && marker != 0x09) break;
            out = PropertyValue::boolean(marker == 0x09);
            return true;
        case 0x1:
            return readInteger(at, low, out);
        case 0x2: {
            if (low != 2 && low != 3) break;
            std::uint64_t bits = 0;
            if (!readUnsigned(at, 1u << low, tableOffset_, bits)) return false;
            // A 4-byte real is decoded as a float and then widened; its bits would mean another
            // number as part of a double.
            out = PropertyValue::real(low == 2 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                                               : std::bit_cast<double>(bits));
            return true;
        }
        case 0x3: {
            if (marker != 0x33) break;
            std::uint64_t bits = 0;
            if (!readUnsigned(at, 8, tableOffset_, bits)) return false;
            out = PropertyValue::date(PropertyDate{std::bit_cast<double>(bits)});
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6:
            return readBytesOrText(marker >> 4, at, low, out);
        case 0xA:
        case 0xD:
            // Only containers are limited, since only they recurse. A scalar inside a container at
            // level 512 has depth 513 and is still accepted.
            if (depth > kPropertyListMaxDepth)
                return fail("containers nested deeper than " + std::to_string(kPropertyListMaxDepth));
            onPath_[index] = true;
            if (!(marker >> 4 == 0xA ? readArray(at, low, depth, out) : readDictionary(at, low, depth, out))) return false;
            // Cleared so that a later sibling may refer to the same container. After a failure the
            // mark no longer matters, as the parse stops.
            onPath_[index] = false;
            return true;
        default:
            break;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", marker);
        return fail(std::string("unsupported object type ") + hex);
    }

    bool readInteger(std::uint64_t at, unsigned low, PropertyValue& out) {
        if (low > 4) return fail("malformed integer");
        std::uint64_t v = 0;
        if (low < 4) {
            // 1, 2 and 4 bytes are unsigned, 8 bytes two's complement.
            if (!readUnsigned(at, 1u << low, tableOffset_, v)) return false;
            // One byte FF gives 255, while eight bytes FF give -1 through the cast.
            out = PropertyValue::integer(static_cast<std::int64_t>(v));
            return true;
        }
        // 16 bytes, two's complement: only what fits 64 bits.
        std::uint64_t high = 0;
        if (!readUnsigned(at, 8, tableOffset_, high) || !readUnsigned(at + 8, 8, tableOffset_, v)) return false;
        const bool negative = v >> 63;
        // The upper half must repeat the sign bit of the lower one. 2^63 has a zero upper half but
        // that bit set, so it is refused instead of turning negative.
        if (high != (negative ? ~std::uint64_t{0} : 0)) return fail("integer out of the 64-bit range");
        out = PropertyValue::integer(static_cast<std::int64_t>(v));
        return true;
    }

    bool readBytesOrText(unsigned kind, std::uint64_t at, unsigned low, PropertyValue& out) {
        std::uint64_t count = 0;
        // For kind 0x6 the count is in 16-bit units, hence two bytes per item.
        if (!readCount(at, low, count) || !fits(at, count, kind == 0x6 ? 2 : 1)) return false;
        if (kind == 0x4) {
            out = PropertyValue::data(std::string(in_.substr(at, count)));
            return true;
        }
        std::string text;
        if (kind == 0x5) {
            text = in_.substr(at, count);
            for (char c : text)
                if (static_cast<unsigned char>(c) >= 0x80) return fail("non-ASCII byte in an ASCII string");
        } else {
            for (std::uint64_t i = 0; i < count; ++i) {
                auto unit = [&](std::uint64_t k) {
                    return static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at + 2 * k]) << 8 |
                                                      static_cast<unsigned char>(in_[at + 2 * k + 1]));
                };
                std::uint32_t cp = unit(i);
                // Joins a surrogate pair and skips its second unit: D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600. A lone half stays as it is, and appendUTF8()
                // refuses it.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF)
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(++i) - 0xDC00);
                if (!appendUTF8(text, cp)) return fail("unpaired surrogate in a UTF-16 string");
            }
        }
        out = PropertyValue::string(std::move(text));
        return true;
    }

    bool readReference(std::uint64_t at, std::uint64_t& index) {
        if (!readUnsigned(at, refSize_, tableOffset_, index)) return false;
        if (index >= objectCount_) return fail("reference to a missing object");
        return true;
    }

    bool readArray(std::uint64_t at, unsigned low, int depth, PropertyValue& out) {
        std::uint64_t count = 0;
        if (!readCount(at, low, count) || !fits(at, count, refSize_)) return false;
        // fits() has already bounded count by the file size. The slots start as empty strings and
        // are filled in place.
        PropertyValue::Array items(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t ref = 0;
            if (!readReference(at + i * refSize_, ref) || !readObject(ref, depth + 1, items[i])) return false;
        }
        out = PropertyValue::array(std::move(items));
        return true;
    }

    bool readDictionary(std::uint64_t at, unsigned low, int depth, PropertyValue& out) {
        std::uint64_t count = 0;
        if (!readCount(at, low, count) || !fits(at, count, 2 * std::uint64_t{refSize_})) return false;
        PropertyValue::Dictionary entries;
        // All key references come first, then all value references. With 2 entries and 1-byte
        // references, the keys are at offsets 0 and 1 from at and their values at 2 and 3.
        const std::uint64_t values = at + count * refSize_;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t keyRef = 0, valueRef = 0;
            PropertyValue key, value;
            if (!readReference(at + i * refSize_, keyRef) || !readReference(values + i * refSize_, valueRef) ||
                !readObject(keyRef, depth + 1, key) || !readObject(valueRef, depth + 1, value))
                return false;
            const std::string* name = key.asString();
            if (!name) return fail("a dictionary key that is not a string");
            // A repeated key keeps its last value.
            entries.insert_or_assign(*name, std::move(value));
        }
        out = PropertyValue::dictionary(std::move(entries));
        return true;
    }

    std::string_view in_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<bool> onPath_;  // containers being read: a reference back to one is a cycle
    // Counts readObject() calls, including repeated reads of a shared object.
    std::uint64_t produced_ = 0;
    std::string error_;
};

}  // namespace

// Each call needs a new reader, because the counter, the marks and the error are not reset. error
// is written only on failure.
std::optional<PropertyValue> parseBinary(std::string_view bytes, std::string& error) {
    return BinaryReader(bytes).document(error);
}

}  // namespace tw::platform::plistreaders
