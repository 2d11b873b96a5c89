// The GIF decoder: header and global colour table, then the variable-width LZW
// stream of the first image, written as colour indices in stored order.
//
// The data is outside input, so every read is checked: the decoder stops at the
// end of the file or at a zero-length sub-block before the end code, never
// walks past `stack` or the row buffer, and drops pixels beyond the caller's
// buffer.
#include "image/gif.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits; // 4,096 codes
constexpr int kNoCode = -1;               // CodeReader::next: the data ended

// Module state: one decode at a time.
std::FILE *infile;
std::span<uint8_t> data; // output cursor: the caller's pixels not yet written
size_t pixels_written;   // how many of the caller's pixels the decode wrote
std::span<uint8_t> pal;  // palette cursor: the caller's palette not yet written
// The logical screen size. Read as unsigned 16-bit so a screen wider than
// 32,767 pixels cannot give a negative row length.
uint16_t width;
uint16_t height;
// The string table. It lives on the heap, reached through one pointer the
// decoder keeps in a register, rather than at fixed addresses that cost an
// address computation at every use.
struct LzwTables {
  // Where each code's string lies whole, and its length (0: not known to
  // lie whole anywhere; the code's string is then built from its chain). A
  // string the image made lies in the output where it was last written; a
  // root code's one byte lies in root_bytes. See decoder().
  std::array<const uint8_t *, kTableSize> written_at;
  std::array<uint16_t, kTableSize> written_length;
  // Each code's chain: the code of its string less the last byte, and that
  // last byte.
  std::array<uint16_t, kTableSize> prefix;
  std::array<uint8_t, kTableSize> suffix;
  std::array<uint8_t, kTableSize> stack; // a string built back to front
};
LzwTables &lzw_tables() {
  static const std::unique_ptr<LzwTables> tables = std::make_unique<LzwTables>();
  return *tables;
}
// Root code r stands for the byte r & 0xFF (codes 256..511 of a 9-bit
// minimum code size wrap round).
constexpr int kMaxRoots = 512;
constexpr std::array<uint8_t, kMaxRoots> root_bytes = [] {
  std::array<uint8_t, kMaxRoots> bytes{};
  for (int r = 0; r < kMaxRoots; ++r)
    bytes[static_cast<size_t>(r)] = static_cast<uint8_t>(r & 0xFF);
  return bytes;
}();
// The image's data: its sub-blocks' bytes laid end to end, read before the
// first code, followed by kReadSlack zero bytes so that the code reader can
// load whole words up to the end.
constexpr size_t kReadSlack = 8;
std::vector<uint8_t> image_data;

// Set when a read finds the end of the file or a zero-length sub-block comes
// before the end code: no more data for this image.
bool input_ended;
// What the caller may learn afterwards.
GifScreen screen_read;

// One byte from the file as 0..255; 0 after the end of the file.
int get_byte() {
  const int c = std::getc(infile);
  if (c == EOF) {
    input_ended = true;
    return 0;
  }
  return c;
}

int get_word() {
  const int lo = get_byte();
  const int hi = get_byte();
  return lo | (hi << 8);
}

void skip_bytes(int count) {
  for (int i = 0; i < count && !input_ended; ++i)
    get_byte();
}

// Skips the data sub-blocks of one extension, up to its zero-length terminator.
void skip_sub_blocks() {
  for (;;) {
    const int length = get_byte();
    if (input_ended || length == 0) return;
    skip_bytes(length);
  }
}

// Consumes everything up to and including the image separator 0x2C. Extension
// blocks (0x21, label, sub-blocks) are skipped whole, so a 0x2C byte inside a
// comment or a graphic control block is not taken for the separator; any
// other byte before the separator is skipped on its own. False at end of file.
bool skip_to_image_separator() {
  for (;;) {
    const int c = get_byte();
    if (input_ended) return false;
    if (c == 0x2C) return true;
    if (c == 0x21) {
      get_byte(); // extension label
      skip_sub_blocks();
    }
  }
}

// Reads everything from the signature through the image descriptor and its
// local colour table, writing the global colour table as 6-bit components.
// False when the file ends first.
bool getheader() {
  skip_bytes(6); // signature and version, not checked
  const int w = get_word();
  const int h = get_word();
  const int flags = get_byte();
  skip_bytes(2); // background colour index, pixel aspect ratio
  if (input_ended) return false;
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  screen_read.width = w;
  screen_read.height = h;

  if (flags & 0x80) {
    // The table in one read; the entries read whole are written, a partial
    // one is not.
    const auto entries = static_cast<size_t>(2 << (flags & 7));
    std::array<uint8_t, 768> table;
    const size_t got = std::fread(table.data(), 1, 3 * entries, infile);
    for (size_t i = 0; i + 3 <= got; i += 3) {
      pal[0] = static_cast<uint8_t>(table[i] >> 2);
      pal[1] = static_cast<uint8_t>(table[i + 1] >> 2);
      pal[2] = static_cast<uint8_t>(table[i + 2] >> 2);
      pal = pal.subspan(3);
      ++screen_read.colors;
    }
    if (got < 3 * entries) {
      input_ended = true;
      return false;
    }
  }

  if (!skip_to_image_separator()) return false;

  skip_bytes(8); // image left, top, width, height
  const int image_flags = get_byte();
  if (image_flags & 0x80) skip_bytes(3 * (2 << (image_flags & 7))); // local table, unused
  return !input_ended;
}

// Reads the image's data sub-blocks into image_data, up to the zero-length
// sub-block that ends them or the end of the file.
void read_image_data() {
  image_data.clear();
  for (;;) {
    const int length = get_byte();
    if (input_ended) break;
    if (length == 0) {
      input_ended = true;
      break;
    }
    const size_t at = image_data.size();
    image_data.resize(at + static_cast<size_t>(length));
    const size_t n = std::fread(image_data.data() + at, 1, static_cast<size_t>(length), infile);
    if (n < static_cast<size_t>(length)) {
      image_data.resize(at + n);
      input_ended = true;
      break;
    }
  }
  image_data.resize(image_data.size() + kReadSlack, 0);
}

// The codes of the image data, `width` bits wide, taken least significant
// bit first across bytes and sub-blocks. The decoder keeps its reader in a
// local, so that its state stays in registers across the pixel writes.
struct CodeReader {
  const uint8_t *data; // image_data
  size_t pos;          // the next byte not yet in `bits`
  size_t end;          // the end of the image's bytes
  uint64_t bits = 0;   // the bits read ahead, next one lowest
  int nbits = 0;       // bits of `bits` not yet consumed
  int width = 0;       // the code width, 3 .. 12
  uint64_t mask = 0;   // its low `width` bits set

  void set_width(int w) {
    width = w;
    mask = (uint64_t{1} << w) - 1;
  }

  // Tops `bits` up with as many whole bytes as fit (at least 6 when that
  // many are left): one little-endian word is loaded and the bytes that fit
  // are counted in. The bits of a byte that did not fit whole are already
  // in place above nbits and are or-ed in again, unchanged, by the next
  // refill.
  void refill() {
    const uint8_t *p = data + pos;
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, p, sizeof word);
    } else {
      for (size_t i = 0; i < sizeof word; ++i)
        word |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    bits |= word << nbits;
    const size_t take = std::min(static_cast<size_t>(63 - nbits) >> 3, end - pos);
    pos += take;
    nbits += static_cast<int>(take) * 8;
  }

  // The next code; kNoCode when the data ends within it.
  int next() {
    if (nbits < width) {
      refill();
      if (nbits < width) return kNoCode;
    }
    const auto code = static_cast<int>(bits & mask);
    bits >>= width;
    nbits -= width;
    return code;
  }
};

// Copies n bytes from a source that ends at or before `to` (or lies outside
// the output): a string of 8 bytes or more in whole words, the last word
// ending at n and overlapping the one before it (the bytes written twice get
// the same values); a shorter one in two pieces of 4 or 2 bytes that overlap
// in the middle. Nothing is written past to + n.
inline void copy_clear(uint8_t *to, const uint8_t *src, size_t n) {
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8)
      std::memcpy(to + i, src + i, 8);
    std::memcpy(to + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, src, 4);
    std::memcpy(to + n - 4, src + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, src, 2);
    std::memcpy(to + n - 2, src + n - 2, 2);
  } else if (n == 1) {
    to[0] = src[0];
  }
}

// The decoded pixels: the screen's rows laid end to end in the caller's
// buffer; pixels past its end are dropped.
struct Output {
  uint8_t *start;
  size_t size;     // 0 for a screen of zero width: it has no pixels to keep
  size_t next = 0; // the pixel the next string starts at (may pass size)

  size_t room() const { return next < size ? size - next : 0; }
  // Copies a string that lies whole before the next pixel, or outside the
  // output (a root code's byte).
  void copy_string(const uint8_t *src, size_t length) {
    const size_t n = std::min(length, room());
    if (n != 0) copy_clear(start + next, src, n);
    next += length;
  }
  // Copies `length` bytes from `from` (a string written earlier) to the
  // next pixels as if byte by byte from the front, so that a string that
  // continues into its own copy (a code defined by the code before it)
  // repeats correctly: the bytes before the copy's own start at once, the
  // rest one at a time.
  void copy(size_t from, size_t length) {
    const size_t n = std::min(length, room());
    if (n == 0) {
      next += length;
      return;
    }
    uint8_t *to = start + next;
    const uint8_t *src = start + from;
    const size_t before = std::min(n, next - from);
    copy_clear(to, src, before);
    for (size_t i = before; i < n; ++i)
      to[i] = src[i];
    next += length;
  }
  void put(uint8_t pixel) {
    if (next < size) start[next] = pixel;
    ++next;
  }
  bool holds(size_t at, size_t length) const { return at + length <= size; }
};

// Reads the minimum code size and the image data and writes the pixels.
//
// A code's string is the previous code's string plus one byte, so it already
// lies in the output, starting where the previous code's string was written;
// the decoder keeps that place for each code and copies from it. The table's
// prefix and suffix chains stay the definition: a code whose string is not
// known to lie whole in the output (its bytes fell past the buffer's end, or
// a damaged stream named a code beyond the next free one) is built from the
// chain, byte for byte as before.
//
// Most codes take the short loop: a code already in the table whose string
// lies whole somewhere, or the next free code, following a code whose string
// lies whole in the output, when the string fits before the buffer's end and
// the table has room for the new entry. Every other code (clear, end, a code
// beyond the next free one, a string built from its chain, a string that
// does not fit, a full table) goes to the general path after it, which picks
// up the state the short loop leaves and decides whether the next code may
// take the short loop again.
int decoder(LzwTables &t, int linewidth) {
  const int size = get_byte();
  if (input_ended) return kGifCutShort;
  if (size < 2 || size > 9) return kGifBadCodeSize;
  read_image_data();
  CodeReader codes{image_data.data(), 0, image_data.size() - kReadSlack};
  codes.set_width(size + 1);       // the code width grows from size + 1 to 12
  const int clear = 1 << size;     // the clear code
  const int ending = clear + 1;    // the end-of-information code
  const int newcodes = ending + 1; // first code of the string table
  int slot = newcodes;             // next free code of the string table
  int top_slot = 1 << codes.width; // the code width grows when slot reaches it

  // The root codes lie whole in root_bytes; clear and end have no string.
  for (int r = 0; r < clear; ++r) {
    t.written_at[static_cast<size_t>(r)] = &root_bytes[static_cast<size_t>(r)];
    t.written_length[static_cast<size_t>(r)] = 1;
  }
  t.written_length[static_cast<size_t>(clear)] = 0;
  t.written_length[static_cast<size_t>(ending)] = 0;

  Output out{data.data(), linewidth == 0 ? 0 : data.size()};

  int oc = 0;              // previous code
  int fc = 0;              // first byte of the previous code's string
  size_t oc_at = 0;        // where the previous code's string starts in the output
  size_t oc_length = 0;    // its length when it lies whole in the output as the
                           // chain of oc spells it, else 0
  bool fresh = true;       // the next code is the first of a table: at the start, or after a clear
  bool short_next = false; // the next code may take the short loop
  int result = kGifOk;
  for (;;) {
    int c = 0;
    if (short_next) {
      // The output and the previous string as pointers, the table's counts
      // as the index type.
      uint8_t *to = out.start + out.next;
      uint8_t *const end = out.start + out.size;
      const uint8_t *oc_place = out.start + oc_at;
      size_t oc_len = oc_length;
      size_t next_slot = static_cast<size_t>(slot);
      const size_t grow_at = static_cast<size_t>(top_slot);
      bool table_full = false;
      for (;;) {
        c = codes.next();
        const auto code = static_cast<size_t>(c); // kNoCode (negative) is never below slot
        const uint8_t *src;
        size_t length;
        if (code < next_slot) {
          length = t.written_length[code];
          if (length == 0 || length > static_cast<size_t>(end - to)) break;
          src = t.written_at[code];
          copy_clear(to, src, length);
        } else if (code == next_slot) {
          // The next free code: the previous string plus its own first byte.
          length = oc_len + 1;
          if (length > static_cast<size_t>(end - to)) break;
          src = oc_place;
          copy_clear(to, src, oc_len);
          to[oc_len] = *src;
        } else {
          break;
        }
        t.suffix[next_slot] = *src;
        t.prefix[next_slot] = static_cast<uint16_t>(oc);
        t.written_at[next_slot] = oc_place;
        t.written_length[next_slot] = static_cast<uint16_t>(oc_len + 1);
        oc = c;
        oc_place = to;
        oc_len = length;
        to += length;
        if (++next_slot == grow_at) {
          table_full = codes.width == kMaxBits;
          break;
        }
      }
      slot = static_cast<int>(next_slot);
      out.next = static_cast<size_t>(to - out.start);
      oc_at = static_cast<size_t>(oc_place - out.start);
      oc_length = oc_len;
      // The previous string lies whole in the output: fc is its first byte.
      fc = *oc_place;
      if (slot == top_slot) {
        // The code that filled the table to the width's limit was taken.
        if (!table_full) {
          top_slot <<= 1;
          codes.set_width(codes.width + 1);
        }
        short_next = !table_full;
        continue;
      }
    } else {
      c = codes.next();
    }

    if (c == kNoCode) {
      result = kGifCutShort;
      break;
    }
    if (c == ending) break;

    if (c == clear) { // several clear codes in a row act as one
      codes.set_width(size + 1);
      slot = newcodes;
      top_slot = 1 << codes.width;
      fresh = true;
      short_next = false;
      continue;
    }

    // The first code of a table defines no entry; it must be a pixel value.
    // The start of the data counts as a clear code, as in standard readers,
    // so a stream without a leading clear code still lines its table up.
    if (fresh) {
      fresh = false;
      if (c >= slot) c = 0;
      oc = c;
      fc = c & 0xFF;
      oc_at = out.next;
      oc_length = out.holds(out.next, 1) ? 1 : 0;
      out.put(static_cast<uint8_t>(fc));
      short_next = oc_length != 0 && out.next <= out.size;
      continue;
    }

    const size_t at = out.next;
    size_t length = 0; // the string's length when it is the chain of c
    int first = 0;     // the string's first byte
    if (c < slot && t.written_length[static_cast<size_t>(c)] != 0) {
      length = t.written_length[static_cast<size_t>(c)];
      first = *t.written_at[static_cast<size_t>(c)];
      out.copy_string(t.written_at[static_cast<size_t>(c)], length);
    } else if (c >= slot && oc_length != 0) {
      // A code not yet in the table stands for the previous string plus its
      // own first byte; only the next free code is then the chain of c.
      first = fc;
      out.copy(oc_at, oc_length + 1);
      length = c == slot ? oc_length + 1 : 0;
    } else {
      // Build the code's string back to front on the stack.
      int sp = 0;
      int k = c;
      if (k >= slot) {
        k = oc;
        t.stack[static_cast<size_t>(sp++)] = static_cast<uint8_t>(fc);
      }
      while (k >= newcodes && sp < kTableSize) {
        t.stack[static_cast<size_t>(sp++)] = t.suffix[static_cast<size_t>(k)];
        k = t.prefix[static_cast<size_t>(k)];
      }
      if (sp == kTableSize) { // only a damaged stream has a chain this long
        result = kGifBadChain;
        break;
      }
      t.stack[static_cast<size_t>(sp++)] = static_cast<uint8_t>(k);
      first = k & 0xFF;
      length = c < slot ? static_cast<size_t>(sp) : 0;
      while (sp > 0)
        out.put(t.stack[static_cast<size_t>(--sp)]);
    }
    if (!out.holds(at, length)) length = 0;

    if (slot < top_slot) {
      // The new entry: the previous string, then this one's first byte.
      t.suffix[static_cast<size_t>(slot)] = static_cast<uint8_t>(first);
      t.prefix[static_cast<size_t>(slot)] = static_cast<uint16_t>(oc);
      const bool whole = oc_length != 0 && out.holds(oc_at, oc_length + 1);
      t.written_at[static_cast<size_t>(slot)] = whole ? out.start + oc_at : nullptr;
      t.written_length[static_cast<size_t>(slot)] =
          static_cast<uint16_t>(whole ? oc_length + 1 : 0);
      ++slot;
      fc = first;
      oc = c;
      oc_at = at;
      oc_length = length;
    }
    if (slot >= top_slot && codes.width < kMaxBits) {
      top_slot <<= 1;
      codes.set_width(codes.width + 1);
    }
    short_next = oc_length != 0 && slot < top_slot && out.next <= out.size;
  }
  pixels_written = std::min(out.next, out.size);
  data = data.subspan(pixels_written);
  return result;
}

} // namespace

int decode(std::FILE *file, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette) {
  infile = file;
  data = pixels;
  pal = palette;
  input_ended = false;
  pixels_written = 0;
  screen_read = GifScreen{};
  width = height = 0;
  // A damaged stream can refer to table entries it never defined; clearing
  // the table makes the result depend on this file alone.
  LzwTables &t = lzw_tables();
  t.prefix.fill(0);
  t.suffix.fill(0);
  t.written_length.fill(0);
  if (!getheader()) return kGifCutShort;
  return decoder(t, width);
}

GifScreen last_decode_screen() { return screen_read; }

size_t last_decode_pixels() { return pixels_written; }

std::optional<GifScreen> peek_gif_screen(std::FILE *file) {
  const long start = std::ftell(file);
  if (start < 0) return std::nullopt;
  std::array<uint8_t, 13> header{};
  const size_t got = std::fread(header.data(), 1, header.size(), file);
  if (std::fseek(file, start, SEEK_SET) != 0 || got != header.size()) return std::nullopt;
  GifScreen screen;
  screen.width = header[6] | (header[7] << 8);
  screen.height = header[8] | (header[9] << 8);
  screen.colors = (header[10] & 0x80) ? 2 << (header[10] & 7) : 0;
  return screen;
}

const char *gif_result_text(int result) {
  switch (result) {
  case kGifOk:
    return "decoded";
  case kGifNoMemory:
    return "out of memory for the row buffer";
  case kGifBadCodeSize:
    return "the LZW minimum code size is not within 2 to 9";
  case kGifCutShort:
    return "the data ends before the end code";
  case kGifBadChain:
    return "damaged image data (a code's string is longer than 4096 bytes)";
  default:
    return "unknown result";
  }
}
