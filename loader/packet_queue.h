// The packet schedule of a voice stream: packets are queued three deep, and
// the oldest one is decoded once two newer ones have arrived, so that a lost
// packet can be decoded from the redundant copy that one of the two packets
// behind it carries; without one it is concealed for as many frames as the
// last finished packet had. At the end two more heads are decoded, whatever
// the queue holds.
//
//   PacketQueueReset(q);                       // q: about 20 KB, not for a small stack
//   for each packet:
//     PacketQueuePush(q, payload, length);     // length 0: a lost packet
//     if (PacketQueueHeadReady(q)) head = PacketQueueDecodeHead(q, st, ctl, out, room);
//   PacketQueueFinish(q);
//   while (PacketQueueHeadReady(q)) head = PacketQueueDecodeHead(q, st, ctl, out, room);
//
// The queue is a plain record of fixed size; nothing is allocated. A payload
// is kept up to kPacketQueueMaxPayload bytes (the decoder refuses anything
// over 1024 anyway). Quirks kept on purpose, since stored files decode by
// them: the newest slot keeps its length when the queue advances, so a lost
// head in the first flush step also searches, with distance 2, the bytes that
// follow the last packet, taken with that packet's length; and a stream of
// fewer than two packets still gets two flush steps (the second one conceals
// as many frames as the decoder then reports).
#pragma once

#include <cstdint>

struct SilkDecoderState;
struct SilkDecControl;

enum : int32_t {
  kPacketQueueMaxPayload = 5120,
  kPacketQueueFlushSteps = 2,
};

struct PacketQueue {
  uint8_t bytes[3 * kPacketQueueMaxPayload];  // queued payloads, oldest first
  int32_t end;                                // bytes in use
  int16_t slots[3];     // payload lengths: 0 the head (next to decode), 2 the newest; 0 = lost
  int32_t queued;       // packets pushed and not yet decoded, 0..3
  int32_t flushLeft;    // flush steps still to run once PacketQueueFinish was called
  bool finished;
  const uint8_t* lastPayload;  // what the last decoding call was given
  int32_t lastPayloadBytes;
  uint8_t redundancy[kPacketQueueMaxPayload];
};

// What decoding one head did.
struct PacketQueueHead {
  int32_t samples = 0;      // written to out
  int32_t calls = 0;        // decoder calls (frames decoded or concealed)
  int32_t bytes = 0;        // payload length decoded (the copy's length when recovered); 0 if concealed
  bool received = false;    // decoded from a payload (the packet itself or a copy)
  bool recovered = false;   // a lost packet decoded from a redundant copy
  bool corrupt = false;     // a call reported a damaged frame
  bool outOfRoom = false;   // stopped early: fewer than one frame of room left in out
  int32_t firstError = 0;   // the first non-zero result of a decoder call
};

void PacketQueueReset(PacketQueue* q);

// Where the next payload goes: room for kPacketQueueMaxPayload bytes at the
// queue's end. A reader may fill it directly and then call
// PacketQueueCommit; bytes written without a commit stay behind the end.
uint8_t* PacketQueueTail(PacketQueue* q);
// Queues the packet whose first `kept` bytes (0..kPacketQueueMaxPayload)
// were written at PacketQueueTail; 0 queues a lost packet.
void PacketQueueCommit(PacketQueue* q, int32_t kept);

// Copies the first kPacketQueueMaxPayload bytes of a payload to the tail and
// commits them; length 0 (or a null payload) queues a lost packet.
void PacketQueuePush(PacketQueue* q, const uint8_t* payload, int32_t length);

// True when the head is due: two newer packets are queued behind it, or
// the flush has steps left.
bool PacketQueueHeadReady(const PacketQueue* q);

// No more packets: from now on PacketQueueHeadReady is true for exactly
// kPacketQueueFlushSteps more heads.
void PacketQueueFinish(PacketQueue* q);

// Decodes the head (precondition: PacketQueueHeadReady) into out, which has
// room for `room` samples at control->apiRateHz, and drops it from the
// queue. A received head is decoded frame by frame while the decoder reports
// more frames; a lost head from a redundant copy in one of the next two
// packets, or else concealed for control->packetFrames frames. A call is
// made only while at least one largest frame (960 samples) still fits.
PacketQueueHead PacketQueueDecodeHead(PacketQueue* q, SilkDecoderState* state,
                                      SilkDecControl* control, int16_t* out, int64_t room);
