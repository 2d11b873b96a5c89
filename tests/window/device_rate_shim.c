// A sound device that keeps a rate of its own, 96,000 Hz, as some JACK and
// ALSA set-ups do. Preloaded into a program (LD_PRELOAD), it opens every SDL
// audio device at that rate: a program that lets SDL change the rate gets
// 96,000 Hz; one that does not gets the rate it asked for, converted to the
// device's by an SDL audio stream, as SDL itself converts for a device that
// keeps its rate. With SDL's disk driver the file then holds 96 kHz sound.
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>

enum { kDeviceRate = 96000 };

typedef SDL_AudioDeviceID (*OpenDevice)(const char *, int, const SDL_AudioSpec *, SDL_AudioSpec *,
                                        int);

static SDL_AudioCallback program_callback;
static void *program_userdata;
static SDL_AudioStream *stream;
static Uint8 *chunk;
static int chunk_bytes;

// The device's callback: the program's buffers, converted, until `len` bytes
// at the device's rate are there.
static void device_callback(void *unused, Uint8 *out, int len) {
  (void)unused;
  while (SDL_AudioStreamAvailable(stream) < len) {
    program_callback(program_userdata, chunk, chunk_bytes);
    SDL_AudioStreamPut(stream, chunk, chunk_bytes);
  }
  SDL_AudioStreamGet(stream, out, len);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char *device, int iscapture,
                                      const SDL_AudioSpec *desired, SDL_AudioSpec *obtained,
                                      int allowed_changes) {
  const OpenDevice open_device = (OpenDevice)dlsym(RTLD_NEXT, "SDL_OpenAudioDevice");
  SDL_AudioSpec at_device = *desired;
  at_device.freq = kDeviceRate;
  if (allowed_changes & SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)
    return open_device(device, iscapture, &at_device, obtained, allowed_changes);
  program_callback = desired->callback;
  program_userdata = desired->userdata;
  stream = SDL_NewAudioStream(desired->format, desired->channels, desired->freq, desired->format,
                              desired->channels, kDeviceRate);
  chunk_bytes = desired->samples * desired->channels * (SDL_AUDIO_BITSIZE(desired->format) / 8);
  chunk = SDL_malloc((size_t)chunk_bytes);
  if (!stream || !chunk) return 0;
  at_device.callback = device_callback;
  at_device.userdata = NULL;
  const SDL_AudioDeviceID id =
      open_device(device, iscapture, &at_device, obtained, allowed_changes);
  if (id && obtained) {
    obtained->freq = desired->freq;
    obtained->callback = desired->callback;
    obtained->userdata = desired->userdata;
  }
  return id;
}
