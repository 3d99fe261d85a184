#include "formats/age/payload_salvage.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/format.hpp"
#include "formats/age/age.hpp"
#include "formats/age/chunk_nonce.hpp"
#include "formats/age/header.hpp"
#include "formats/age/payload.hpp"

namespace custodex::age {
namespace {

constexpr std::size_t kNonceSize = payloadNonce{}.size();
constexpr std::int64_t kSealed = static_cast<std::int64_t>(kSealedChunkSize);
constexpr std::int64_t kTag = static_cast<std::int64_t>(crypto::kTagSize);
// Our headers take 150 bytes and one scrypt stanza little more; this only bounds what a damaged or
// foreign start makes us read.
constexpr std::int64_t kHeaderScan = 64 * 1024;
constexpr std::string_view kActivity = "Dešifrujem poškodený balík";

Error cannotOpen(const Error& reason) {
  return Error::wrapping(errWrongPassword.message() + ": " + reason.message(), {errWrongPassword, reason});
}

// ---- runs of bytes, small lists kept sorted and merged ----

void append(byteRanges& to, std::int64_t offset, std::int64_t length) {
  if (length <= 0) return;
  if (!to.empty() && to.back().Offset + to.back().Length == offset)
    to.back().Length += length;
  else
    to.push_back({offset, length});
}

// The part of ranges inside [offset, offset + length), moved so that offset is 0. A badly damaged
// copy lists many holes and every chunk looks at them: the first that may reach the window is found
// by bisection, not by a walk from the start.
byteRanges within(const byteRanges& ranges, std::int64_t offset, std::int64_t length) {
  byteRanges out;
  auto r = std::partition_point(ranges.begin(), ranges.end(),
                                [&](const byteRange& x) { return x.Offset + x.Length <= offset; });
  for (; r != ranges.end() && r->Offset < offset + length; ++r) {
    const std::int64_t from = std::max(r->Offset, offset);
    const std::int64_t to = std::min(r->Offset + r->Length, offset + length);
    if (from < to) append(out, from - offset, to - from);
  }
  return out;
}

byteRanges intersect(const byteRanges& a, const byteRanges& b) {
  byteRanges out;
  for (const byteRange& r : a)
    for (const byteRange& piece : within(b, r.Offset, r.Length)) append(out, r.Offset + piece.Offset, piece.Length);
  return out;
}

byteRanges subtract(const byteRanges& a, const byteRanges& b) {
  byteRanges out;
  for (const byteRange& r : a) {
    std::int64_t at = r.Offset;
    for (const byteRange& cut : within(b, r.Offset, r.Length)) {
      append(out, at, r.Offset + cut.Offset - at);
      at = r.Offset + cut.Offset + cut.Length;
    }
    append(out, at, r.Offset + r.Length - at);
  }
  return out;
}

void shiftInto(byteRanges& to, const byteRanges& ranges, std::int64_t by) {
  for (const byteRange& r : ranges) append(to, r.Offset + by, r.Length);
}

// ---- the header ----

struct payloadStart {
  crypto::Key Key{};
  std::int64_t Offset = 0;  // of the first chunk in the file
};

// The first bytes of one source as far as they can be read: up to its first hole (Cut then says the
// file goes on unreadably) or its end (AtEnd).
struct headerBytes {
  Bytes Data;
  bool Cut = false;
  bool AtEnd = false;
};

Result<headerBytes> readHeaderBytes(const damagedCopy& copy) {
  headerBytes h;
  std::int64_t want = std::min(copy.Size, kHeaderScan);
  if (!copy.Holes->empty()) want = std::min(want, copy.Holes->front().Offset);
  h.Data.resize(static_cast<std::size_t>(std::max<std::int64_t>(want, 0)));
  const std::size_t got = TRY(copy.File->readAt(h.Data, 0));
  h.Cut = static_cast<std::int64_t>(got) < std::min(copy.Size, kHeaderScan);
  h.Data.resize(got);
  h.AtEnd = !h.Cut && static_cast<std::int64_t>(got) == copy.Size;
  return h;
}

// Opens one source's header. An empty result: the header is not whole there (nothing to judge);
// an error: it is whole and does not open.
Result<std::optional<payloadStart>> openHeader(const headerBytes& source, std::string_view passphrase, scryptMemo* memo,
                                               std::vector<Bytes>& tried) {
  auto h = parseHeader(source.Data, source.AtEnd);
  if (!h) {
    if (source.Cut) return std::optional<payloadStart>{};
    return cannotOpen(h.error());
  }
  const std::size_t whole = h->Size + kNonceSize;
  if (source.Data.size() < whole) {
    if (source.Cut) return std::optional<payloadStart>{};
    return cannotOpen(Error("hlavička age: chýba úvodný údaj šifrovaného obsahu (nonce) alebo je skrátený"));
  }
  const ByteView start = ByteView(source.Data).first(whole);
  // Copies of one file hold the same header: what did not open once will not open again, and
  // another derivation would cost a second.
  const bool seen = std::any_of(tried.begin(), tried.end(), [&](const Bytes& t) {
    return t.size() == start.size() && std::equal(t.begin(), t.end(), start.begin());
  });
  if (seen) return std::optional<payloadStart>{};
  tried.emplace_back(start.begin(), start.end());

  auto key = unwrapScrypt(h->Stanzas, passphrase, kMaxWorkFactor, memo);
  if (!key) return cannotOpen(key.error());
  if (auto mac = verifyHeaderMac(start.first(h->MacInputSize), h->Mac, *key); !mac) return cannotOpen(mac.error());
  payloadNonce nonce{};
  std::copy_n(start.begin() + static_cast<std::ptrdiff_t>(h->Size), kNonceSize, nonce.begin());
  return std::optional<payloadStart>{payloadStart{TRY(payloadKey(*key, nonce)), static_cast<std::int64_t>(whole)}};
}

// The payload key from the first source whose header is whole and opens.
Result<payloadStart> findPayloadStart(std::span<const damagedCopy> copies, std::string_view passphrase,
                                      scryptMemo* memo, std::optional<ByteView> headerCopy) {
  std::vector<headerBytes> sources;
  for (const damagedCopy& copy : copies) sources.push_back(TRY(readHeaderBytes(copy)));
  if (headerCopy) sources.push_back(headerBytes{Bytes(headerCopy->begin(), headerCopy->end()), false, false});

  std::optional<Error> refused;
  std::vector<Bytes> tried;
  for (const headerBytes& source : sources) {
    auto opened = openHeader(source, passphrase, memo, tried);
    if (!opened) {
      if (!refused) refused = opened.error();
      continue;
    }
    if (*opened) return **opened;
  }
  if (refused) return *refused;
  return errDamagedHeader;
}

// ---- the chunks ----

struct chunkLayout {
  std::int64_t Count = 0;
  std::int64_t PlainSize = 0;
};

// Every chunk is full but the last, which holds at least its tag; only an empty payload has an empty
// final chunk.
Result<chunkLayout> layoutOf(std::int64_t payloadSize) {
  const Error wrongSize("šifrované údaje age: veľkosť súboru nezodpovedá blokom (súbor je skrátený alebo predĺžený)");
  if (payloadSize < kTag) return wrongSize;
  std::int64_t count = payloadSize / kSealed;
  const std::int64_t rest = payloadSize % kSealed;
  if (rest != 0) {
    if (rest < kTag || (rest == kTag && count > 0)) return wrongSize;
    ++count;
  }
  return chunkLayout{count, payloadSize - count * kTag};
}

// One sealed chunk of one copy, with the runs (relative to the chunk) that copy does not hold.
struct chunkCopy {
  ByteView Sealed;
  byteRanges Missing;
};

class chunkSalvager {
 public:
  chunkSalvager(std::span<const damagedCopy> copies, const crypto::Key& key)
      : copies_(copies),
        key_(key),
        aead_(key),
        spare_(copies.size(), Bytes(kSealedChunkSize)),
        joined_(kSealedChunkSize) {}

  // Decrypts chunk `index`, sealed at fileOffset, into plain (its place in the plaintext at
  // plainOffset), noting there what is lost or unauthenticated. firstSealed is what the first copy
  // holds there, of which firstGot bytes were read before its file ended; the other copies are read
  // only when it does not authenticate.
  Result<> salvage(std::uint64_t index, bool last, std::int64_t fileOffset, ByteView firstSealed, std::size_t firstGot,
                   MutableByteView plain, std::int64_t plainOffset, salvagedPlaintext& result) {
    const std::int64_t length = static_cast<std::int64_t>(firstSealed.size());
    const crypto::Nonce nonce = chunkNonce(index, last);
    std::vector<chunkCopy> found;
    for (std::size_t k = 0; k < copies_.size(); ++k) {
      chunkCopy c;
      std::size_t got = firstGot;
      if (k == 0) {
        c.Sealed = firstSealed;
      } else {
        const MutableByteView into = MutableByteView(spare_[k]).first(firstSealed.size());
        got = TRY(copies_[k].File->readAt(into, fileOffset));
        c.Sealed = into;
      }
      c.Missing = within(*copies_[k].Holes, fileOffset, length);
      // A copy shorter than its listed size lacks what it does not hold.
      if (const auto held = static_cast<std::int64_t>(got); held < length) {
        c.Missing = within(c.Missing, 0, held);
        append(c.Missing, held, length - held);
      }
      if (c.Missing.empty() && aead_.open(nonce, c.Sealed, {}, plain).has_value()) return {};
      found.push_back(std::move(c));
    }

    // No copy holds the chunk whole and authentic, but one may lack only what another holds, or
    // hold changed bytes only where another has a hole: each copy in turn, its gaps filled from the
    // others, may still authenticate.
    const MutableByteView joined = MutableByteView(joined_).first(firstSealed.size());
    for (std::size_t base = 0; base < found.size(); ++base) {
      if (found[base].Missing.empty()) continue;  // already tried as it is
      if (join(found, base, joined).empty() && aead_.open(nonce, joined, {}, plain).has_value()) return {};
    }
    // Else the readable bytes, from a copy without holes here first (its damage is changed bytes,
    // which no hole marks, and there is no telling where).
    std::size_t preferred = 0;
    for (std::size_t k = 0; k < found.size(); ++k)
      if (found[k].Missing.empty()) {
        preferred = k;
        break;
      }
    const byteRanges missing = join(found, preferred, joined);

    // The tag cannot vouch for these bytes; the keystream still decrypts every byte that is there.
    const std::int64_t plainLength = static_cast<std::int64_t>(plain.size());
    TRY(crypto::chacha20Xor(key_, nonce, 1, ByteView(joined).first(plain.size()), plain));
    const byteRanges lost = within(missing, 0, plainLength);
    for (const byteRange& r : lost) std::memset(plain.data() + r.Offset, 0, static_cast<std::size_t>(r.Length));
    shiftInto(result.Lost, lost, plainOffset);
    shiftInto(result.Unauthenticated, subtract(byteRanges{{0, plainLength}}, lost), plainOffset);
    return {};
  }

 private:
  // Copies found[base] into joined and fills its gaps from the other copies in order; returns what
  // none of them holds.
  static byteRanges join(const std::vector<chunkCopy>& found, std::size_t base, MutableByteView joined) {
    std::memcpy(joined.data(), found[base].Sealed.data(), joined.size());
    byteRanges missing = found[base].Missing;
    for (std::size_t k = 0; k < found.size() && !missing.empty(); ++k) {
      if (k == base) continue;
      for (const byteRange& r : subtract(missing, found[k].Missing))
        std::memcpy(joined.data() + r.Offset, found[k].Sealed.data() + r.Offset, static_cast<std::size_t>(r.Length));
      missing = intersect(missing, found[k].Missing);
    }
    return missing;
  }

  std::span<const damagedCopy> copies_;
  crypto::Key key_;
  crypto::ChaCha20Poly1305 aead_;
  std::vector<Bytes> spare_;  // the chunk as the other copies hold it
  Bytes joined_;
};

}  // namespace

Result<salvagedPlaintext> salvagePayload(const Context& ctx, std::span<const damagedCopy> copies,
                                         std::string_view passphrase, scryptMemo* memo,
                                         std::optional<ByteView> headerCopy, Writer& out,
                                         const progressFunc& progress) {
  if (passphrase.empty()) return Error("passphrase can't be empty");
  if (copies.empty()) return Error("obnova šifrovaného balíka: chýba kópia balíka");
  const std::int64_t size = copies.front().Size;
  for (const damagedCopy& copy : copies) {
    if (copy.File == nullptr) return Error("obnova šifrovaného balíka: kópia balíka nie je otvorená");
    if (copy.Size != size) return Error("obnova šifrovaného balíka: kópie balíka nesúhlasia veľkosťou");
  }
  // A copy given without holes is whole.
  static const byteRanges kWhole;
  std::vector<damagedCopy> given(copies.begin(), copies.end());
  for (damagedCopy& copy : given)
    if (copy.Holes == nullptr) copy.Holes = &kWhole;
  copies = given;
  TRY(ctx.err());

  const payloadStart start = TRY(findPayloadStart(copies, passphrase, memo, headerCopy));
  const chunkLayout layout = TRY(layoutOf(size - start.Offset));
  salvagedPlaintext result;
  result.Size = layout.PlainSize;

  chunkSalvager salvager(copies, start.Key);
  Bytes sealed(kChunksPerBlock * kSealedChunkSize);
  Bytes plain(kChunksPerBlock * kChunkSize);
  std::int64_t plainOffset = 0;
  for (std::int64_t first = 0; first < layout.Count; first += static_cast<std::int64_t>(kChunksPerBlock)) {
    TRY(ctx.err());
    const std::int64_t blockOffset = start.Offset + first * kSealed;
    const std::int64_t blockLength = std::min(size - blockOffset, static_cast<std::int64_t>(sealed.size()));
    const MutableByteView block = MutableByteView(sealed).first(static_cast<std::size_t>(blockLength));
    const std::size_t got = TRY(copies.front().File->readAt(block, blockOffset));
    std::size_t plainInBlock = 0;
    for (std::int64_t at = 0; at < blockLength; at += kSealed) {
      const std::int64_t index = first + at / kSealed;
      const std::size_t length = static_cast<std::size_t>(std::min(kSealed, blockLength - at));
      const std::size_t firstGot = static_cast<std::size_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(got) - at, 0, static_cast<std::int64_t>(length)));
      const MutableByteView chunkPlain = MutableByteView(plain).subspan(plainInBlock, length - crypto::kTagSize);
      TRY(salvager.salvage(static_cast<std::uint64_t>(index), index == layout.Count - 1, blockOffset + at,
                           ByteView(block).subspan(static_cast<std::size_t>(at), length), firstGot, chunkPlain,
                           plainOffset, result));
      plainInBlock += chunkPlain.size();
      plainOffset += static_cast<std::int64_t>(chunkPlain.size());
    }
    TRY(out.write(ByteView(plain).first(plainInBlock)));
    reportProgress(progress, {std::string(kActivity), "", blockOffset + blockLength, size});
  }
  return result;
}

}  // namespace custodex::age
