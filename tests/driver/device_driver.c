/* A native i386 driver that starts: it creates \Device\giveio and the
 * \DosDevices\giveio link, and removes them when it is stopped.  It grants
 * no port access; it is what `tarvik driver install` meets when a driver
 * starts and runs, for the tests under Wine. */
#include <ddk/wdm.h>

static UNICODE_STRING device_name = RTL_CONSTANT_STRING(L"\\Device\\giveio");
static UNICODE_STRING link_name = RTL_CONSTANT_STRING(L"\\DosDevices\\giveio");

static NTSTATUS NTAPI complete(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
    IoDeleteSymbolicLink(&link_name);
    if (driver->DeviceObject != NULL) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    PDEVICE_OBJECT device = NULL;
    NTSTATUS status;
    (void)registry_path;
    status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN, 0, TRUE, &device);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&link_name, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = complete;
    driver->MajorFunction[IRP_MJ_CLOSE] = complete;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
