/* HID-to-UART bridge access: a small C interface over the USB HID bridge that
 * carries a microphone's UART (CP2114 family, USB 10c4:eab0).
 *
 * Backends, chosen once per process:
 *  - KM_DEVICE_SIM=<socket path> set: the simulated microphones of kmMicSim;
 *  - otherwise the real bridges through hidapi (hidraw).
 *
 * Every call returns a status: HID_UART_SUCCESS (0x00) or an error code below.
 * HID_UART_READ_TIMED_OUT (0x12) from HidUart_Read means the read timeout
 * passed with fewer bytes than asked; the bytes that did arrive are returned.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kmHidUartDevice* HID_UART_DEVICE;
typedef int HID_UART_STATUS;

/* status codes */
#define HID_UART_SUCCESS 0x00
#define HID_UART_DEVICE_NOT_FOUND 0x01
#define HID_UART_INVALID_HANDLE 0x02
#define HID_UART_INVALID_PARAMETER 0x04
#define HID_UART_READ_ERROR 0x10
#define HID_UART_WRITE_ERROR 0x11
#define HID_UART_READ_TIMED_OUT 0x12
#define HID_UART_WRITE_TIMED_OUT 0x13
#define HID_UART_DEVICE_IO_FAILED 0x14
#define HID_UART_DEVICE_ACCESS_ERROR 0x15
#define HID_UART_DEVICE_NOT_SUPPORTED 0x16
#define HID_UART_UNKNOWN_ERROR 0xFF

/* string options of HidUart_GetString / HidUart_GetOpenedString */
#define HID_UART_GET_VID_STR 0x01
#define HID_UART_GET_PID_STR 0x02
#define HID_UART_GET_SERIAL_STR 0x04
#define HID_UART_GET_MANUFACTURER_STR 0x05
#define HID_UART_GET_PRODUCT_STR 0x06

/* every string buffer handed to the library holds this many bytes */
#define HID_UART_DEVICE_STRLEN 260

/* UART settings */
#define HID_UART_FIVE_DATA_BITS 0x00
#define HID_UART_SIX_DATA_BITS 0x01
#define HID_UART_SEVEN_DATA_BITS 0x02
#define HID_UART_EIGHT_DATA_BITS 0x03
#define HID_UART_NO_PARITY 0x00
#define HID_UART_SHORT_STOP_BIT 0x00
#define HID_UART_LONG_STOP_BIT 0x01
#define HID_UART_NO_FLOW_CONTROL 0x00

/* the bridge family; vendor and product 0 in the calls below mean "any bridge" */
#define HID_UART_BRIDGE_VID 0x10C4
#define HID_UART_BRIDGE_PID 0xEAB0

HID_UART_STATUS HidUart_GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid);
/* deviceString must hold HID_UART_DEVICE_STRLEN bytes; the text is NUL-terminated. */
HID_UART_STATUS HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, char* deviceString,
                                  uint32_t options);
HID_UART_STATUS HidUart_Open(HID_UART_DEVICE* device, uint32_t deviceNum, uint16_t vid, uint16_t pid);
HID_UART_STATUS HidUart_Close(HID_UART_DEVICE device);
HID_UART_STATUS HidUart_IsOpened(HID_UART_DEVICE device, int* opened);
HID_UART_STATUS HidUart_SetUartConfig(HID_UART_DEVICE device, uint32_t baudRate, uint8_t dataBits,
                                      uint8_t parity, uint8_t stopBits, uint8_t flowControl);
HID_UART_STATUS HidUart_GetUartConfig(HID_UART_DEVICE device, uint32_t* baudRate, uint8_t* dataBits,
                                      uint8_t* parity, uint8_t* stopBits, uint8_t* flowControl);
/* deviceString must hold HID_UART_DEVICE_STRLEN bytes. */
HID_UART_STATUS HidUart_GetOpenedString(HID_UART_DEVICE device, char* deviceString, uint32_t options);
HID_UART_STATUS HidUart_GetTimeouts(HID_UART_DEVICE device, uint32_t* readTimeout, uint32_t* writeTimeout);
HID_UART_STATUS HidUart_SetTimeouts(HID_UART_DEVICE device, uint32_t readTimeout, uint32_t writeTimeout);
HID_UART_STATUS HidUart_Write(HID_UART_DEVICE device, const uint8_t* buffer, uint32_t numBytesToWrite,
                              uint32_t* numBytesWritten);
/* Returns when numBytesToRead bytes arrived or the read timeout passed (then
 * HID_UART_READ_TIMED_OUT with what came). */
HID_UART_STATUS HidUart_Read(HID_UART_DEVICE device, uint8_t* buffer, uint32_t numBytesToRead,
                             uint32_t* numBytesRead);

#ifdef __cplusplus
}
#endif
