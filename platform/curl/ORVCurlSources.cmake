# The sources of the HTTP client on libcurl, for each backend that compiles it
# in (the Linux desktop one and the Qt one), so that either stands alone.
set(ORVANE_CURL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlAnswer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlCompletions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlDeadlines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlHandlePool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlHttpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlOriginQueues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlRequestJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlResending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlSockets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVCurlTransport.cpp)
