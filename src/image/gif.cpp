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
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits; // 4,096 codes
constexpr int kNoCode = -1;               // get_next_code: the data ended

// Module state: one decode at a time.
std::FILE *infile;
std::span<uint8_t> data; // output cursor: the caller's pixels not yet written
std::span<uint8_t> pal;  // palette cursor: the caller's palette not yet written
// The logical screen size. Read as unsigned 16-bit so a screen wider than
// 32,767 pixels cannot give a negative row length.
uint16_t width;
uint16_t height;
int curr_size; // current code width in bits, N + 1 .. 12
int clear;     // the clear code, 2^N
int ending;    // the end-of-information code
int newcodes;  // first code of the string table
int slot;      // next free code of the string table
int top_slot;  // 2^curr_size: the code width grows when slot reaches it
std::array<uint16_t, kTableSize> prefix;
std::array<uint8_t, kTableSize> suffix;
std::array<uint8_t, kTableSize> stack;
std::array<uint8_t, 257> byte_buff; // the current data sub-block
int pbytes;                         // index of the next unread byte of byte_buff
int navail_bytes;                   // bytes of the sub-block not yet taken
int nbits_left;                     // bits of b1 not yet consumed
uint8_t b1;                         // the byte being taken apart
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

// Copies count bytes to the output and advances it; bytes beyond the caller's
// buffer are dropped.
int out_line(const uint8_t *buffer, int count) {
  const size_t n = std::min(data.size(), static_cast<size_t>(count));
  if (n == 0) return 0; // an empty span may have no storage at all
  std::memcpy(data.data(), buffer, n);
  data = data.subspan(n);
  return 0;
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

// Sets up the code widths and the reader for minimum code size `size`.
void init_exp(int size) {
  curr_size = size + 1;
  top_slot = 1 << curr_size;
  clear = 1 << size;
  ending = clear + 1;
  slot = newcodes = ending + 1;
  navail_bytes = nbits_left = 0;
}

// Loads the next data sub-block into byte_buff. False when there is none: the
// file ended, or a zero-length sub-block ends the data.
bool load_sub_block() {
  pbytes = 0;
  const int length = get_byte();
  if (input_ended) return false;
  if (length == 0) {
    input_ended = true;
    return false;
  }
  int n = 0;
  while (n < length) {
    const int c = get_byte();
    if (input_ended) break;
    byte_buff[n++] = static_cast<uint8_t>(c);
  }
  navail_bytes = n;
  return n > 0;
}

// The next code, curr_size bits wide, taken least significant bit first across
// bytes and sub-blocks; kNoCode when the data ends within it.
int get_next_code() {
  if (nbits_left == 0) {
    if (navail_bytes <= 0 && !load_sub_block()) return kNoCode;
    b1 = byte_buff[pbytes++];
    nbits_left = 8;
    --navail_bytes;
  }
  uint32_t ret = b1 >> (8 - nbits_left);
  while (curr_size > nbits_left) {
    if (navail_bytes <= 0 && !load_sub_block()) return kNoCode;
    b1 = byte_buff[pbytes++];
    ret |= static_cast<uint32_t>(b1) << nbits_left;
    nbits_left += 8;
    --navail_bytes;
  }
  nbits_left -= curr_size;
  return static_cast<int>(ret & code_mask[curr_size]);
}

// Collects pixels into rows of the screen width and hands each full row to
// out_line.
struct RowBuffer {
  uint8_t *start;
  int length; // L, the screen width
  int pos = 0;

  void put(uint8_t pixel) {
    if (length == 0) return; // a zero-width screen has no pixels to keep
    start[pos++] = pixel;
    if (pos == length) {
      out_line(start, length);
      pos = 0;
    }
  }
  void flush() {
    if (pos > 0) out_line(start, pos);
    pos = 0;
  }
};

// Reads the minimum code size and the image data and writes the pixels in
// rows of `linewidth` bytes.
int decoder(int linewidth) {
  const int size = get_byte();
  if (input_ended) return kGifCutShort;
  if (size < 2 || size > 9) return kGifBadCodeSize;
  init_exp(size);

  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[linewidth + 1]);
  if (!buf) return kGifNoMemory;
  RowBuffer row{buf.get(), linewidth};

  int oc = 0;        // previous code
  int fc = 0;        // first byte of the previous code's string
  int sp = 0;        // stack depth
  bool fresh = true; // the next code is the first of a table: at the start, or after a clear
  int result = kGifOk;
  for (;;) {
    int c = get_next_code();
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
      row.put(static_cast<uint8_t>(fc));
      continue;
    }

    // Build the code's string back to front on the stack. A code not yet in
    // the table stands for the previous string plus its own first byte.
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

    if (slot < top_slot) {
      fc = k & 0xFF;
      suffix[slot] = static_cast<uint8_t>(fc);
      prefix[slot] = static_cast<uint16_t>(oc);
      ++slot;
      oc = c;
    }
    if (slot >= top_slot && curr_size < kMaxBits) {
      top_slot <<= 1;
      ++curr_size;
    }
    while (sp > 0)
      row.put(stack[--sp]);
  }
  row.flush();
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
