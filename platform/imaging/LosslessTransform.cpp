#include "LosslessTransform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "JpegBoundary.h"

namespace imaging {

namespace {

// One component of the placed picture, as the encoder sees it: a "virtual array" whose rows
// are gathered from the original's coefficients when asked for.
struct PlacedComponent {
  JBLOCKARRAY sourceRows;  // every row of the original component
  JDIMENSION width;        // blocks of the placed component that hold picture data
  JDIMENSION height;
  JDIMENSION bufferWidth;  // blocks in a row the encoder may read (whole MCUs)
  JDIMENSION bufferRows;   // rows the encoder asks for at a time
  JBLOCKARRAY rows;        // the rows gathered last
};

// The state the encoder's memory manager reaches through client_data. Plain C data: it
// lives in the frame that libjpeg's errors jump back to.
struct PlacedPicture {
  bool swapAxes;
  bool mirrorX;
  bool mirrorY;
  int componentCount;
  PlacedComponent components[MAX_COMPONENTS];
  // The sign of each coefficient of a placed block: 0 (kept) or -1 (negated).
  JCOEF negate[DCTSIZE2];
  JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
  class RowPrefetcher* prefetcher;  // gathers ahead on another thread; may be null
};

// Coefficient (u, v) of a block mirrored left-right is (-1)^u times the original's, mirrored
// top-bottom (-1)^v; the axes swapped, it is the original's (v, u).
void PrepareBlockPlacement(PlacedPicture* picture) {
  for (int v = 0; v < DCTSIZE; ++v)
    for (int u = 0; u < DCTSIZE; ++u) {
      const int k = v * DCTSIZE + u;
      const bool flip = (picture->mirrorX && (u & 1) != 0) != (picture->mirrorY && (v & 1) != 0);
      picture->negate[k] = flip ? -1 : 0;
    }
}

// One placed block from the original's: its coefficients transposed when the axes swap, and
// those of odd frequency along a mirrored axis negated. Written out for both cases, so the
// compiler keeps every index a constant.
template <bool kSwap>
inline void PlaceBlock(const JCOEF* source, const JCOEF* negate, JCOEF* target) {
  for (int v = 0; v < DCTSIZE; ++v)
    for (int u = 0; u < DCTSIZE; ++u) {
      const int k = v * DCTSIZE + u;
      const JCOEF value = source[kSwap ? u * DCTSIZE + v : k];
      target[k] = static_cast<JCOEF>((value ^ negate[k]) - negate[k]);
    }
}

template <bool kSwap>
void GatherRow(const PlacedPicture& picture, const PlacedComponent& c, JDIMENSION y,
               JBLOCKROW out) {
  if (y >= c.height) {
    std::memset(out, 0, sizeof(JBLOCK) * c.bufferWidth);
    return;
  }
  const JDIMENSION row = picture.mirrorY ? c.height - 1 - y : y;
  for (JDIMENSION x = 0; x < c.width; ++x) {
    const JDIMENSION column = picture.mirrorX ? c.width - 1 - x : x;
    const JCOEF* source = kSwap ? c.sourceRows[column][row] : c.sourceRows[row][column];
    PlaceBlock<kSwap>(source, picture.negate, out[x]);
  }
  if (c.bufferWidth > c.width)
    std::memset(out[c.width], 0, sizeof(JBLOCK) * (c.bufferWidth - c.width));
}

void GatherRows(const PlacedPicture& picture, const PlacedComponent& c, JDIMENSION firstRow,
                JDIMENSION rowCount, JBLOCKARRAY rows) {
  for (JDIMENSION i = 0; i < rowCount; ++i) {
    if (picture.swapAxes)
      GatherRow<true>(picture, c, firstRow + i, rows[i]);
    else
      GatherRow<false>(picture, c, firstRow + i, rows[i]);
  }
}

// Gathers the placed picture's next MCU row on a thread of its own while the encoder works on
// the current one, so the gathering (scattered reads when the axes swap) costs the encoding
// thread nothing. Two rows take turns. It serves one pass through the rows in order, all
// components of a row together, as a single interleaved scan reads them; any other request
// is answered on the encoding thread. Only plain memory is touched here, never libjpeg.
class RowPrefetcher {
public:
  /// `slots` holds, for each of the two turns, each component's rows (allocated by the
  /// caller); `mcuRows` is the number of MCU rows.
  RowPrefetcher(const PlacedPicture* picture, JBLOCKARRAY (*slots)[MAX_COMPONENTS],
                JDIMENSION mcuRows)
      : picture_(picture), slots_(slots), mcuRows_(mcuRows) {
    try {
      worker_ = std::thread(&RowPrefetcher::Run, this);
    } catch (const std::system_error&) {
      // No thread: every row is gathered when asked for.
    }
  }
  ~RowPrefetcher() { Stop(); }
  RowPrefetcher(const RowPrefetcher&) = delete;
  RowPrefetcher& operator=(const RowPrefetcher&) = delete;

  /// The rows of component `ci` for MCU row `mcuRow`, or nullptr when this request is not
  /// the pass being prefetched.
  JBLOCKARRAY Take(int ci, JDIMENSION mcuRow) {
    if (!worker_.joinable() || mcuRow < wanted_.load(std::memory_order_relaxed) ||
        mcuRow >= mcuRows_)
      return nullptr;
    if (mcuRow != wanted_.load(std::memory_order_relaxed)) {
      wanted_.store(mcuRow, std::memory_order_release);
      wanted_.notify_one();
    }
    for (JDIMENSION ready = ready_.load(std::memory_order_acquire); ready <= mcuRow;
         ready = ready_.load(std::memory_order_acquire))
      ready_.wait(ready, std::memory_order_acquire);
    return slots_[mcuRow % 2][ci];
  }

  /// Ends the worker; no row is taken afterwards.
  void Stop() {
    if (!worker_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    wanted_.store(mcuRows_, std::memory_order_release);
    wanted_.notify_one();
    worker_.join();
    wanted_.store(mcuRows_, std::memory_order_relaxed);  // Take answers nullptr from now on
  }

private:
  void Run() {
    for (JDIMENSION row = 0; row < mcuRows_; ++row) {
      // Row `row` reuses the turn of row - 2, which is done once row - 1 is asked for.
      for (JDIMENSION wanted = wanted_.load(std::memory_order_acquire); wanted + 1 < row;
           wanted = wanted_.load(std::memory_order_acquire))
        wanted_.wait(wanted, std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) break;
      for (int ci = 0; ci < picture_->componentCount; ++ci) {
        const PlacedComponent& c = picture_->components[ci];
        GatherRows(*picture_, c, row * c.bufferRows, c.bufferRows, slots_[row % 2][ci]);
      }
      ready_.store(row + 1, std::memory_order_release);
      ready_.notify_one();
    }
    ready_.store(mcuRows_ + 1, std::memory_order_release);
    ready_.notify_one();
  }

  const PlacedPicture* picture_;
  JBLOCKARRAY (*slots_)[MAX_COMPONENTS];
  JDIMENSION mcuRows_;
  std::atomic<JDIMENSION> wanted_{0};  // the MCU row the encoder works on
  std::atomic<JDIMENSION> ready_{0};   // MCU rows gathered
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

JBLOCKARRAY AccessPlaced(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION firstRow,
                         JDIMENSION rowCount, boolean writable) {
  auto* picture = static_cast<PlacedPicture*>(cinfo->client_data);
  for (int ci = 0; ci < picture->componentCount; ++ci) {
    PlacedComponent& c = picture->components[ci];
    if (array != reinterpret_cast<jvirt_barray_ptr>(&c)) continue;
    if (writable || rowCount > c.bufferRows) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (picture->prefetcher != nullptr && rowCount == c.bufferRows && firstRow % c.bufferRows == 0)
      if (JBLOCKARRAY rows = picture->prefetcher->Take(ci, firstRow / c.bufferRows)) return rows;
    GatherRows(*picture, c, firstRow, rowCount, c.rows);
    return c.rows;
  }
  return picture->access(cinfo, array, firstRow, rowCount, writable);
}

void TransposeQuantTables(j_compress_ptr cinfo) {
  for (JQUANT_TBL* table : cinfo->quant_tbl_ptrs) {
    if (table == nullptr) continue;
    for (int v = 0; v < DCTSIZE; ++v)
      for (int u = v + 1; u < DCTSIZE; ++u)
        std::swap(table->quantval[v * DCTSIZE + u], table->quantval[u * DCTSIZE + v]);
  }
}

// Makes the placed picture's header: the original's, its sides and sampling swapped with the
// axes.
void PlaceHeader(j_compress_ptr cinfo, bool swapAxes) {
  if (!swapAxes) return;
  std::swap(cinfo->image_width, cinfo->image_height);
  for (int ci = 0; ci < cinfo->num_components; ++ci)
    std::swap(cinfo->comp_info[ci].h_samp_factor, cinfo->comp_info[ci].v_samp_factor);
  TransposeQuantTables(cinfo);
}

JDIMENSION BlocksAcross(JDIMENSION pixels, int samples, int maxSamples) {
  const unsigned long span = static_cast<unsigned long>(maxSamples) * DCTSIZE;
  return static_cast<JDIMENSION>((static_cast<unsigned long>(pixels) * samples + span - 1) / span);
}

JDIMENSION RoundUp(JDIMENSION value, int step) {
  const auto s = static_cast<JDIMENSION>(step);
  return (value + s - 1) / s * s;
}

void PreparePlacedComponents(j_decompress_ptr src, j_compress_ptr dst,
                             jvirt_barray_ptr* sourceArrays, PlacedPicture* picture) {
  int maxH = 1, maxV = 1;
  for (int ci = 0; ci < dst->num_components; ++ci) {
    if (dst->comp_info[ci].h_samp_factor > maxH) maxH = dst->comp_info[ci].h_samp_factor;
    if (dst->comp_info[ci].v_samp_factor > maxV) maxV = dst->comp_info[ci].v_samp_factor;
  }
  picture->componentCount = dst->num_components;
  for (int ci = 0; ci < dst->num_components; ++ci) {
    const jpeg_component_info& source = src->comp_info[ci];
    const jpeg_component_info& placed = dst->comp_info[ci];
    PlacedComponent& c = picture->components[ci];
    // The original's rows stay in memory (libjpeg has no backing store here), so the row
    // pointers taken now stay valid; each is read one at a time, as libjpeg allows.
    const JDIMENSION sourceRows = RoundUp(source.height_in_blocks, source.v_samp_factor);
    c.sourceRows = static_cast<JBLOCKARRAY>(src->mem->alloc_small(
        reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, sizeof(JBLOCKROW) * sourceRows));
    for (JDIMENSION row = 0; row < sourceRows; ++row)
      c.sourceRows[row] = src->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(src),
                                                       sourceArrays[ci], row, 1, FALSE)[0];
    c.width = BlocksAcross(dst->image_width, placed.h_samp_factor, maxH);
    c.height = BlocksAcross(dst->image_height, placed.v_samp_factor, maxV);
    c.bufferWidth = RoundUp(c.width, placed.h_samp_factor);
    c.bufferRows = static_cast<JDIMENSION>(placed.v_samp_factor);
    c.rows = src->mem->alloc_barray(reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, c.bufferWidth,
                                    c.bufferRows);
  }
}

bool HasEverySymbol(const JHUFF_TBL& table, bool dc) {
  bool present[256] = {};
  int count = 0;
  for (int length = 1; length <= 16; ++length) count += table.bits[length];
  for (int i = 0; i < count && i < 256; ++i) present[table.huffval[i]] = true;
  if (dc) {
    for (int size = 0; size <= 11; ++size)
      if (!present[size]) return false;
    return true;
  }
  if (!present[0x00] || !present[0xF0]) return false;
  for (int run = 0; run < 16; ++run)
    for (int size = 1; size <= 10; ++size)
      if (!present[run << 4 | size]) return false;
  return true;
}

// Gives every symbol a block may need a code, keeping the codes the table has about as long
// as they are: each known symbol weighs as often as its code length says it occurred, a
// missing one as the rarest. Codes are made as the JPEG standard's annex K builds optimal
// tables (at most 16 bits, the code of all ones left unused).
void CompleteTable(JHUFF_TBL* table, bool dc) {
  if (HasEverySymbol(*table, dc)) return;
  long frequency[257] = {};
  for (int length = 1, i = 0; length <= 16; ++length)
    for (int n = 0; n < table->bits[length] && i < 256; ++n, ++i)
      frequency[table->huffval[i]] = 2L << (16 - length);
  auto need = [&](int symbol) {
    if (frequency[symbol] == 0) frequency[symbol] = 1;
  };
  if (dc) {
    for (int size = 0; size <= 11; ++size) need(size);
  } else {
    need(0x00);
    need(0xF0);
    for (int run = 0; run < 16; ++run)
      for (int size = 1; size <= 10; ++size) need(run << 4 | size);
  }
  frequency[256] = 1;  // reserves the code of all ones

  int codeSize[257] = {};
  int others[257];
  for (int& o : others) o = -1;
  for (;;) {
    int c1 = -1, c2 = -1;
    long v = 1000000000L;
    for (int i = 0; i <= 256; ++i)
      if (frequency[i] != 0 && frequency[i] <= v) {
        v = frequency[i];
        c1 = i;
      }
    v = 1000000000L;
    for (int i = 0; i <= 256; ++i)
      if (frequency[i] != 0 && frequency[i] <= v && i != c1) {
        v = frequency[i];
        c2 = i;
      }
    if (c2 < 0) break;
    frequency[c1] += frequency[c2];
    frequency[c2] = 0;
    ++codeSize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codeSize[c1];
    }
    others[c1] = c2;
    ++codeSize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codeSize[c2];
    }
  }
  int bits[33] = {};
  for (int i = 0; i <= 256; ++i)
    if (codeSize[i] != 0) ++bits[codeSize[i] > 32 ? 32 : codeSize[i]];
  for (int i = 32; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  int longest = 16;
  while (bits[longest] == 0) --longest;
  --bits[longest];  // the reserved code
  std::memset(table->bits, 0, sizeof table->bits);
  for (int i = 1; i <= 16; ++i) table->bits[i] = static_cast<UINT8>(bits[i]);
  int p = 0;
  for (int length = 1; length <= 32; ++length)
    for (int symbol = 0; symbol < 256; ++symbol)
      if (codeSize[symbol] == length) table->huffval[p++] = static_cast<UINT8>(symbol);
  table->sent_table = FALSE;
}

void CopyTable(j_compress_ptr dst, JHUFF_TBL** slot, const JHUFF_TBL* source, bool dc) {
  if (source == nullptr) return;
  if (*slot == nullptr) *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(dst));
  std::memcpy((*slot)->bits, source->bits, sizeof source->bits);
  std::memcpy((*slot)->huffval, source->huffval, sizeof source->huffval);
  (*slot)->sent_table = FALSE;
  CompleteTable(*slot, dc);
}

// A baseline picture keeps its own tables: most cameras' are the standard ones, and the
// others fit the picture's coefficients, which a transform only moves. Anything else gets
// tables made for its coefficients.
void ChooseEntropyCoding(j_decompress_ptr src, j_compress_ptr dst) {
  dst->arith_code = src->arith_code;
  if (src->progressive_mode) {
    jpeg_simple_progression(dst);
    dst->optimize_coding = TRUE;
    return;
  }
  if (src->arith_code) return;
  dst->optimize_coding = FALSE;
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    CopyTable(dst, &dst->dc_huff_tbl_ptrs[i], src->dc_huff_tbl_ptrs[i], true);
    CopyTable(dst, &dst->ac_huff_tbl_ptrs[i], src->ac_huff_tbl_ptrs[i], false);
  }
  for (int ci = 0; ci < dst->num_components; ++ci) {
    dst->comp_info[ci].dc_tbl_no = src->comp_info[ci].dc_tbl_no;
    dst->comp_info[ci].ac_tbl_no = src->comp_info[ci].ac_tbl_no;
  }
}

bool IsExact(const jpeg_decompress_struct& src, const PixelPlacement& placement) {
  JpegHeader header;
  header.width = static_cast<int>(src.image_width);
  header.height = static_cast<int>(src.image_height);
  int maxH = 1, maxV = 1;
  for (int ci = 0; ci < src.num_components; ++ci) {
    if (src.comp_info[ci].h_samp_factor > maxH) maxH = src.comp_info[ci].h_samp_factor;
    if (src.comp_info[ci].v_samp_factor > maxV) maxV = src.comp_info[ci].v_samp_factor;
  }
  header.mcuWidth = maxH * DCTSIZE;
  header.mcuHeight = maxV * DCTSIZE;
  return AllowsExactTransform(header, placement);
}

}  // namespace

bool AllowsExactTransform(const JpegHeader& header, const PixelPlacement& placement) {
  const int width = placement.swapAxes ? header.height : header.width;
  const int height = placement.swapAxes ? header.width : header.height;
  const int mcuWidth = placement.swapAxes ? header.mcuHeight : header.mcuWidth;
  const int mcuHeight = placement.swapAxes ? header.mcuWidth : header.mcuHeight;
  if (mcuWidth <= 0 || mcuHeight <= 0) return false;
  return (!placement.mirrorX || width % mcuWidth == 0) &&
         (!placement.mirrorY || height % mcuHeight == 0);
}

namespace {

// The whole transform, inside libjpeg's error boundary (see JpegCodec.h). `prefetch` holds
// the gathering thread, made here once the placed picture is known and ended before libjpeg's
// memory goes.
LosslessResult Transform(const LosslessJob& job, std::optional<RowPrefetcher>* prefetch) {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  ErrorTrap trap;
  FileSource source;
  FileDestination dest;
  PlacedPicture picture;
  jvirt_barray_ptr placedArrays[MAX_COMPONENTS];
  JBLOCKARRAY slots[2][MAX_COMPONENTS];
  unsigned char* memory = nullptr;
  unsigned long memorySize = 0;
  InstallTrap(&trap);
  src.err = &trap.manager;
  dst.err = &trap.manager;
  src.mem = nullptr;  // destroying a struct not yet created does nothing
  dst.mem = nullptr;
  picture.prefetcher = nullptr;
  if (setjmp(trap.jump)) {
    if (picture.prefetcher != nullptr) picture.prefetcher->Stop();
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::free(memory);
    return LosslessResult::kFailed;
  }
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  LimitMemory(reinterpret_cast<j_common_ptr>(&src), job.memoryLimit);
  if (job.inputData != nullptr)
    jpeg_mem_src(&src, job.inputData, job.inputSize);
  else
    UseFileSource(&src, &source, job.inputFd);
  jpeg_read_header(&src, TRUE);
  if (!IsExact(src, job.placement)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return LosslessResult::kNotExact;
  }
  jvirt_barray_ptr* sourceArrays = jpeg_read_coefficients(&src);

  jpeg_copy_critical_parameters(&src, &dst);
  PlaceHeader(&dst, job.placement.swapAxes);
  picture.swapAxes = job.placement.swapAxes;
  picture.mirrorX = job.placement.mirrorX;
  picture.mirrorY = job.placement.mirrorY;
  PrepareBlockPlacement(&picture);
  PreparePlacedComponents(&src, &dst, sourceArrays, &picture);
  for (int ci = 0; ci < picture.componentCount; ++ci)
    placedArrays[ci] = reinterpret_cast<jvirt_barray_ptr>(&picture.components[ci]);
  ChooseEntropyCoding(&src, &dst);
  dst.restart_interval = src.restart_interval;
  dst.write_JFIF_header = FALSE;
  if (job.segments != nullptr) dst.write_Adobe_marker = FALSE;

  if (job.outputMemory != nullptr)
    jpeg_mem_dest(&dst, &memory, &memorySize);
  else
    UseFileDestination(&dst, &dest, job.outputFd, job.outputBuffer, job.outputBufferSize);
  picture.access = dst.mem->access_virt_barray;
  dst.mem->access_virt_barray = AccessPlaced;
  dst.client_data = &picture;
  // A single pass of one interleaved scan reads the rows in order: they can be gathered
  // ahead. (Progressive output and tables made for the picture take several passes.)
  if (!src.progressive_mode && !dst.optimize_coding && dst.num_components <= MAX_COMPS_IN_SCAN) {
    int maxV = 1;
    for (int ci = 0; ci < picture.componentCount; ++ci) {
      const PlacedComponent& c = picture.components[ci];
      if (static_cast<int>(c.bufferRows) > maxV) maxV = static_cast<int>(c.bufferRows);
      for (JBLOCKARRAY* slot : {&slots[0][ci], &slots[1][ci]})
        *slot = src.mem->alloc_barray(reinterpret_cast<j_common_ptr>(&src), JPOOL_IMAGE,
                                      c.bufferWidth, c.bufferRows);
    }
    const JDIMENSION mcuRows = (dst.image_height + static_cast<JDIMENSION>(maxV * DCTSIZE) - 1) /
                               static_cast<JDIMENSION>(maxV * DCTSIZE);
    picture.prefetcher = &prefetch->emplace(&picture, slots, mcuRows);
  }
  jpeg_write_coefficients(&dst, placedArrays);
  if (job.segments != nullptr) WriteSegments(&dst, *job.segments);
  jpeg_finish_compress(&dst);
  if (picture.prefetcher != nullptr) picture.prefetcher->Stop();
  jpeg_finish_decompress(&src);
  if (job.outputMemory != nullptr)
    job.outputMemory->assign(reinterpret_cast<const char*>(memory), memorySize);
  jpeg_destroy_compress(&dst);
  jpeg_destroy_decompress(&src);
  std::free(memory);
  return LosslessResult::kTransformed;
}

}  // namespace

LosslessResult TransformLosslessly(const LosslessJob& job) {
  if ((job.inputData == nullptr && job.inputFd < 0) ||
      (job.outputMemory == nullptr &&
       (job.outputFd < 0 || job.outputBuffer == nullptr || job.outputBufferSize == 0)))
    return LosslessResult::kFailed;
  std::optional<RowPrefetcher> prefetch;
  return Transform(job, &prefetch);
}

}  // namespace imaging
