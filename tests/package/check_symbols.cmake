# The dynamic symbol table of libqovaframekit.so holds the public interface
# and nothing else. Variables: LIBRARY (the built shared library), NM.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${NM} -D --defined-only -C "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()

# "address type name" per line; keep the names.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +(.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failures "")

# What an engine and its device adaptors link against.
set(metadata_classes MetaDataItem IntegerMetaDataItem DoubleMetaDataItem TimeVectorMetaDataItem
    CStrMetaDataItem BooleanArrayMetaDataItem DoubleArrayMetaDataItem Double2DArrayMetaDataItem
    Double3DArrayMetaDataItem)
set(expected
  "frameFactory(qovaframekit::frametypes::FRAMETYPE, int, int)"
  "qovaframekit::getFrameTypeColorSpace(qovaframekit::frametypes::FRAMETYPE)"
  "qovaframekit::allFormats()"
  "qovaframekit::findFormat(int)"
  "qovaframekit::parseFormat(char const*)"
  "qovaframekit::rawFrameSize(qovaframekit::FormatDescription const&, int, int)"
  "qovaframekit::allFormatNames()"
  "qovaframekit::findFormatNames(int)"
  "qovaframekit::findFormatByPfnc(unsigned int)"
  "qovaframekit::findFormatByFourcc(unsigned int)"
  "qovaframekit::findFormatByFourcc(char const*)"
  "qovaframekit::findFormatByStandardName(char const*)"
  "qovaframekit::findNearFormat(char const*, qovaframekit::NearName const**)"
  "createFramePool(qovaframekit::IMemoryLimiter*)"
  "qovaframekit::setDeliveryConcurrency(int)"
  "qovaframekit::deliveryConcurrency()"
  "qovaframekit::MemoryLimiter::MemoryLimiter(unsigned long, unsigned long)"
  "qovaframekit::MemoryLimiter::getMemoryUsed() const"
  "qovaframekit::PhysicalMemoryMemoryLimiter::PhysicalMemoryMemoryLimiter(unsigned long)"
  "qovaframekit::PhysicalMemoryMemoryLimiter::getMemoryLimit() const"
  "qovaframekit::IMemoryLimiter::~IMemoryLimiter()"
  "IntegerMetaDataItem::IntegerMetaDataItem(long)"
  "CStrMetaDataItem::CStrMetaDataItem(char const*)"
  "Double3DArrayMetaDataItem::Double3DArrayMetaDataItem(double const* const* const*, unsigned long, unsigned long, unsigned long)")
foreach(class IN LISTS metadata_classes ITEMS IFrame FramePool qovaframekit::OutputAllocator
        brelutil::BRException
        qovaframekit::IMemoryLimiter qovaframekit::MemoryLimiter
        qovaframekit::PhysicalMemoryMemoryLimiter)
  list(APPEND expected "vtable for ${class}" "typeinfo for ${class}")
endforeach()
foreach(class IN LISTS metadata_classes)
  list(APPEND expected "${class}::~${class}()")
endforeach()
foreach(symbol IN LISTS expected)
  list(FIND names "${symbol}" at)
  if(at EQUAL -1)
    string(APPEND failures "  missing: ${symbol}\n")
  endif()
endforeach()

# Every exported name belongs to one of the public classes or functions.
string(REPLACE ";" "|" metadata_alternatives "${metadata_classes}")
set(public_scope "(IFrame|FramePool|brelutil::BRException|qovaframekit::(OutputAllocator|IMemoryLimiter|MemoryLimiter|PhysicalMemoryMemoryLimiter)|${metadata_alternatives})")
set(allowed
  "^frameFactory\\("
  "^createFramePool\\("
  "^qovaframekit::getFrameTypeColorSpace\\("
  "^qovaframekit::(allFormats|findFormat|parseFormat|rawFrameSize|allFormatNames|findFormatNames|findFormatByPfnc|findFormatByFourcc|findFormatByStandardName|findNearFormat)\\("
  "^qovaframekit::(setDeliveryConcurrency|deliveryConcurrency)\\("
  "^${public_scope}::"
  "^(vtable|typeinfo|typeinfo name) for ${public_scope}$")
foreach(name IN LISTS names)
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(ok TRUE)
      break()
    endif()
  endforeach()
  if(NOT ok)
    string(APPEND failures "  not public: ${name}\n")
  endif()
endforeach()

# The internals by name, so that a leak reads plainly.
foreach(internal QOVAFrame MonochromeFrame BayerUtil brelutil::EventThread
        brelutil::BRCriticalSection brelutil::IEvent convertColorSpace convertDataType
        QOVAFramePool CheckListEvent)
  foreach(name IN LISTS names)
    string(FIND "${name}" "${internal}" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "  internal: ${name}\n")
    endif()
  endforeach()
endforeach()

list(LENGTH names count)
if(failures)
  message(FATAL_ERROR "${LIBRARY} (${count} dynamic symbols):\n${failures}")
endif()
message(STATUS "${count} exported symbols, all of the public interface")
