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
#include <vector>

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits; // 4,096 codes
constexpr int kNoCode = -1;               // CodeReader::next: the data ended

// Module state: one decode at a time.
std::FILE *infile;
std::span<uint8_t> data; // output cursor: the caller's pixels not yet written
std::span<uint8_t> pal;  // palette cursor: the caller's palette not yet written
// The logical screen size. Read as unsigned 16-bit so a screen wider than
// 32,767 pixels cannot give a negative row length.
uint16_t width;
uint16_t height;
std::array<uint16_t, kTableSize> prefix;
std::array<uint8_t, kTableSize> suffix;
std::array<uint8_t, kTableSize> stack;
// Where each code's string was last written whole into the output, and its
// length (0: not known to be there; the code's string is then built from
// the table). See emit_code.
std::array<uint32_t, kTableSize> written_at;
std::array<uint16_t, kTableSize> written_length;
// The image's data: its sub-blocks' bytes laid end to end, read before the
// first code, followed by kReadSlack zero bytes so that the code reader can
// load whole words up to the end.
constexpr size_t kReadSlack = 8;
std::vector<uint8_t> image_data;
constexpr std::array<uint32_t, kMaxBits + 1> code_mask = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F,
                                                          0x001F, 0x003F, 0x007F, 0x00FF, 0x01FF,
                                                          0x03FF, 0x07FF, 0x0FFF};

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
    const int entries = 2 << (flags & 7);
    for (int i = 0; i < entries; ++i) {
      const int r = get_byte();
      const int g = get_byte();
      const int b = get_byte();
      if (input_ended) return false; // a partial entry is not written
      pal[0] = static_cast<uint8_t>(r >> 2);
      pal[1] = static_cast<uint8_t>(g >> 2);
      pal[2] = static_cast<uint8_t>(b >> 2);
      pal = pal.subspan(3);
      ++screen_read.colors;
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

// The codes of the image data, curr_size bits wide, taken least significant
// bit first across bytes and sub-blocks. The decoder keeps its reader in a
// local, so that its state stays in registers across the pixel writes.
struct CodeReader {
  const uint8_t *data; // image_data
  size_t pos;          // the next byte not yet in `bits`
  size_t end;          // the end of the image's bytes
  uint64_t bits = 0;   // the bits read ahead, next one lowest
  int nbits = 0;       // bits of `bits` not yet consumed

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
  int next(int curr_size) {
    if (nbits < curr_size) {
      refill();
      if (nbits < curr_size) return kNoCode;
    }
    const auto code = static_cast<int>(bits & code_mask[curr_size]);
    bits >>= curr_size;
    nbits -= curr_size;
    return code;
  }
};

// Copies n < 8 bytes that do not overlap their source, as two pieces of the
// same width that overlap each other in the middle (both write the same
// values there).
inline void copy_short(uint8_t *to, const uint8_t *src, size_t n) {
  if (n >= 4) {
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

  // Copies `length` bytes from `from` (a string written earlier) to the
  // next pixels, byte by byte from the front, so that a string that
  // continues into its own copy (a code defined by the code before it)
  // repeats correctly.
  void copy(size_t from, size_t length) {
    const size_t room = next < size ? size - next : 0;
    const size_t n = std::min(length, room);
    uint8_t *to = start + next;
    const uint8_t *src = start + from;
    if (n < 8 && next - from >= n) { // a short string clear of its source
      copy_short(to, src, n);
    } else if (next - from >= 8 && n >= 8) { // no overlap within 8 bytes: whole words at a time
      size_t i = 0;
      for (; i + 8 <= n; i += 8)
        std::memcpy(to + i, src + i, 8);
      // The last word ends at n and overlaps the words before it: the bytes
      // it writes twice get the same values, and those it reads from within
      // this copy were written by earlier words.
      if (i < n) std::memcpy(to + n - 8, src + n - 8, 8);
    } else {
      for (size_t i = 0; i < n; ++i)
        to[i] = src[i];
    }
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
int decoder(int linewidth) {
  const int size = get_byte();
  if (input_ended) return kGifCutShort;
  if (size < 2 || size > 9) return kGifBadCodeSize;
  read_image_data();
  CodeReader codes{image_data.data(), 0, image_data.size() - kReadSlack};
  int curr_size = size + 1;        // current code width in bits, size + 1 .. 12
  const int clear = 1 << size;     // the clear code
  const int ending = clear + 1;    // the end-of-information code
  const int newcodes = ending + 1; // first code of the string table
  int slot = newcodes;             // next free code of the string table
  int top_slot = 1 << curr_size;   // the code width grows when slot reaches it

  Output out{data.data(), linewidth == 0 ? 0 : data.size()};

  int oc = 0;           // previous code
  int fc = 0;           // first byte of the previous code's string
  size_t oc_at = 0;     // where the previous code's string starts in the output
  size_t oc_length = 0; // its length when it lies whole in the output as the
                        // chain of oc spells it, else 0
  bool fresh = true;    // the next code is the first of a table: at the start, or after a clear
  int result = kGifOk;
  for (;;) {
    int c = codes.next(curr_size);
    if (c == kNoCode) {
      result = kGifCutShort;
      break;
    }
    if (c == ending) break;

    if (c == clear) { // several clear codes in a row act as one
      curr_size = size + 1;
      slot = newcodes;
      top_slot = 1 << curr_size;
      fresh = true;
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
      continue;
    }

    const size_t at = out.next;
    size_t length = 0; // the string's length when it is the chain of c
    int first = 0;     // the string's first byte
    if (c < slot && written_length[c] != 0) {
      length = written_length[c];
      first = out.start[written_at[c]];
      out.copy(written_at[c], length);
    } else if (c < slot && c < newcodes) {
      length = 1;
      first = c & 0xFF;
      out.put(static_cast<uint8_t>(first));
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
        stack[sp++] = static_cast<uint8_t>(fc);
      }
      while (k >= newcodes && sp < kTableSize) {
        stack[sp++] = suffix[k];
        k = prefix[k];
      }
      if (sp == kTableSize) { // only a damaged stream has a chain this long
        result = kGifBadChain;
        break;
      }
      stack[sp++] = static_cast<uint8_t>(k);
      first = k & 0xFF;
      length = c < slot ? static_cast<size_t>(sp) : 0;
      while (sp > 0)
        out.put(stack[--sp]);
    }
    if (!out.holds(at, length)) length = 0;

    if (slot < top_slot) {
      // The new entry: the previous string, then this one's first byte.
      suffix[slot] = static_cast<uint8_t>(first);
      prefix[slot] = static_cast<uint16_t>(oc);
      const bool whole = oc_length != 0 && out.holds(oc_at, oc_length + 1);
      written_at[slot] = static_cast<uint32_t>(oc_at);
      written_length[slot] = static_cast<uint16_t>(whole ? oc_length + 1 : 0);
      ++slot;
      fc = first;
      oc = c;
      oc_at = at;
      oc_length = length;
    }
    if (slot >= top_slot && curr_size < kMaxBits) {
      top_slot <<= 1;
      ++curr_size;
    }
  }
  data = data.subspan(std::min(out.next, out.size));
  return result;
}

} // namespace

int decode(std::FILE *file, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette) {
  infile = file;
  data = pixels;
  pal = palette;
  input_ended = false;
  screen_read = GifScreen{};
  width = height = 0;
  // A damaged stream can refer to table entries it never defined; clearing
  // the table makes the result depend on this file alone.
  prefix.fill(0);
  suffix.fill(0);
  written_length.fill(0);
  if (!getheader()) return kGifCutShort;
  return decoder(width);
}

GifScreen last_decode_screen() { return screen_read; }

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
