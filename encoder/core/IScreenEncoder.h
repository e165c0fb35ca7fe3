#pragma once
// An H.264 encoder fed with 32-bit BGRA frames; output in Annex B form.

#include "encoder/core/ChangedRows.h"

// The capture loop's output buffer: one encoded frame must fit in it.
constexpr int kScreenEncoderOutputCapacity = 3 * 1024 * 1024;
// GetHeader never writes more than this.
constexpr int kScreenEncoderHeaderCapacity = 4096;

class IScreenEncoder {
public:
    virtual ~IScreenEncoder() = default;
    // 0 when the encoder is ready. strictRate is always 0 from the capture loop;
    // bitrate in bit/s, 0 or less picks one from the source size.
    virtual int Init(int srcWidth, int srcHeight, int strictRate, int fps, int bitrate,
                     int maxWidth, int maxHeight) = 0;
    // The codec configuration: SPS and PPS, each behind 00 00 00 01. buf holds
    // kScreenEncoderHeaderCapacity bytes. Nothing is written when either pointer is null.
    virtual int GetHeader(unsigned char *buf, int *len) = 0;
    // bgra: srcWidth x srcHeight, rows srcWidth * 4 apart, top-down. out holds
    // kScreenEncoderOutputCapacity bytes. *outLen is set to 0 by the caller and
    // stays 0 when nothing is ready yet. Negative on failure.
    virtual int Encode(const unsigned char *bgra, unsigned char *out, int *outLen,
                       bool requestKeyFrame) = 0;
    // For the next Encode only: the rows of its frame that differ from the
    // frame of the Encode before it. An encoder may then convert just those;
    // without the call every row counts as changed.
    virtual void SetChangedRows(const ChangedRows &rows) { (void)rows; }
    virtual int GetSourceWidth() = 0;
    virtual int GetSourceHeight() = 0;
    virtual int GetOutputWidth() = 0;
    virtual int GetOutputHeight() = 0;
    // Releases the encoder's resources; called before the object is deleted.
    virtual int Close() = 0;
};
