#include "loader/packet_queue.h"

#include <cstring>

#include "silk/silk_decoder.h"

namespace {

// Decodes a payload frame by frame while the decoder reports more frames.
void DecodeReceived(PacketQueue* q, SilkDecoderState* st, SilkDecControl* ctl, const uint8_t* payload,
                    int32_t bytes, int16_t* out, int64_t room, PacketQueueHead* head) {
  q->lastPayload = payload;
  q->lastPayloadBytes = bytes;
  head->received = true;
  head->bytes = bytes;
  do {
    if (head->samples + kSilkMaxApiFrameLength > room) {
      head->outOfRoom = true;
      return;
    }
    int16_t n = 0;
    const int32_t rc = SilkDecodePacket(st, ctl, 0, payload, bytes, out + head->samples, &n);
    if (rc == kSilkErrCorrupt) head->corrupt = true;
    if (head->firstError == 0) head->firstError = rc;
    head->samples += n;
    ++head->calls;
  } while (ctl->moreFrames != 0);
}

// Conceals a lost packet: as many frames as the decoder reports for the last
// finished packet, read again after every call. The decoder does not read
// the payload then; it is given what it was given last.
void DecodeLost(PacketQueue* q, SilkDecoderState* st, SilkDecControl* ctl, int16_t* out, int64_t room,
                PacketQueueHead* head) {
  while (head->calls < ctl->packetFrames) {
    if (head->samples + kSilkMaxApiFrameLength > room) {
      head->outOfRoom = true;
      return;
    }
    int16_t n = 0;
    const int32_t rc =
        SilkDecodePacket(st, ctl, 1, q->lastPayload, q->lastPayloadBytes, out + head->samples, &n);
    if (head->firstError == 0) head->firstError = rc;
    head->samples += n;
    ++head->calls;
  }
}

}  // namespace

void PacketQueueReset(PacketQueue* q) { std::memset(q, 0, sizeof(*q)); }

uint8_t* PacketQueueTail(PacketQueue* q) { return q->bytes + q->end; }

void PacketQueueCommit(PacketQueue* q, int32_t kept) {
  if (kept < 0) kept = 0;
  if (kept > kPacketQueueMaxPayload) kept = kPacketQueueMaxPayload;
  // While priming, slots 0 and 1 fill; after that a new packet always lands
  // in slot 2, behind a head that is then due.
  const int32_t slot = q->queued < 2 ? q->queued : 2;
  q->slots[slot] = static_cast<int16_t>(kept);
  q->end += kept;
  q->queued = slot + 1;
}

void PacketQueuePush(PacketQueue* q, const uint8_t* payload, int32_t length) {
  int32_t kept = length < kPacketQueueMaxPayload ? length : kPacketQueueMaxPayload;
  if (payload == nullptr || kept < 0) kept = 0;
  if (kept > 0) std::memcpy(PacketQueueTail(q), payload, static_cast<size_t>(kept));
  PacketQueueCommit(q, kept);
}

bool PacketQueueHeadReady(const PacketQueue* q) {
  return q->finished ? q->flushLeft > 0 : q->queued == 3;
}

void PacketQueueFinish(PacketQueue* q) {
  if (q->finished) return;
  q->finished = true;
  q->flushLeft = kPacketQueueFlushSteps;
}

PacketQueueHead PacketQueueDecodeHead(PacketQueue* q, SilkDecoderState* st, SilkDecControl* ctl,
                                      int16_t* out, int64_t room) {
  PacketQueueHead head;
  if (q->slots[0] > 0) {
    DecodeReceived(q, st, ctl, q->bytes, q->slots[0], out, room, &head);
  } else {
    // A lost head: the first of the next two packets that carries a copy of
    // it stands in. Slot 0 has no bytes in the queue.
    int32_t offset = 0;
    for (int32_t i = 1; i <= 2 && !head.received; ++i) {
      if (q->slots[i] > 0) {
        int16_t found = 0;
        SilkFindRedundancy(q->bytes + offset, q->slots[i], i, q->redundancy, &found);
        if (found >= 1) {
          head.recovered = true;
          DecodeReceived(q, st, ctl, q->redundancy, found, out, room, &head);
        }
      }
      offset += q->slots[i];
    }
    if (!head.received) DecodeLost(q, st, ctl, out, room, &head);
  }

  // Drop the head: the payloads of slots 1 and 2 move to the start. The
  // newest slot keeps its length (see the header).
  const int32_t moved = q->slots[1] + q->slots[2];
  if (moved > 0) std::memmove(q->bytes, q->bytes + q->slots[0], static_cast<size_t>(moved));
  if (!q->finished) q->end -= q->slots[0];
  q->slots[0] = q->slots[1];
  q->slots[1] = q->slots[2];
  if (q->finished) {
    --q->flushLeft;
  } else {
    q->queued = 2;
  }
  return head;
}
