// The in-memory client behind MemoryClient.h.
#include "MemoryClient.h"

#include <cstring>

#include "UnitSqlApi.h"

namespace {

// One row for every cursor: the benchmarks use one cursor at a time.
const char *g_data = nullptr;
uint32_t g_size = 0;
uint32_t g_position = 0;  // 0-based index of the next byte sqlrlo reads
uint64_t g_delivered = 0;
uint32_t g_statementLength = 0;  // kept so the statement is really read

}  // namespace

namespace memclient {

void SetValue(const char *data, uint32_t size) {
  g_data = data;
  g_size = size;
  g_position = 0;
}

uint64_t DeliveredBytes() { return g_delivered; }

}  // namespace memclient

extern "C" {

SqlReturn SQLAPI_CALL sqlcom(SqlCursor, const char *statement, uint16_t length) {
  g_statementLength = length ? length : static_cast<uint32_t>(std::strlen(statement));
  return 0;
}

SqlReturn SQLAPI_CALL sqlexe(SqlCursor) {
  g_position = 0;
  return 0;
}

SqlReturn SQLAPI_CALL sqlfet(SqlCursor) { return 0; }

SqlReturn SQLAPI_CALL sqlgls(SqlCursor, uint16_t, uint32_t *length) {
  *length = g_size;
  return 0;
}

SqlReturn SQLAPI_CALL sqlrlo(SqlCursor, uint16_t, char *area, uint16_t size,
                             uint16_t *delivered) {
  const uint32_t left = g_size - g_position;
  const uint16_t n = left < size ? static_cast<uint16_t>(left) : size;
  std::memcpy(area, g_data + g_position, n);
  g_position += n;
  g_delivered += n;
  *delivered = n;
  return 0;
}

SqlReturn SQLAPI_CALL sqlelo(SqlCursor) { return 0; }

SqlReturn SQLAPI_CALL sqllsk(SqlCursor, uint16_t, uint32_t position) {
  g_position = position == 0 ? 0 : position - 1;
  if (g_position > g_size) g_position = g_size;
  return 0;
}

SqlReturn SQLAPI_CALL sqlerr(SqlReturn, char *area) {
  std::strcpy(area, "memory client error");
  return 0;
}

}  // extern "C"
