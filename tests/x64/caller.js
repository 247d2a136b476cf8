// A framework's calls to the parallel port, as PsychoPy makes them, from a
// program that is not tarvik's: Node.js with the koffi FFI loads the entry
// points' DLL by name and calls them as stdcall functions.
//   node caller.js KOFFI DLL_FOLDER DLL_NAME BASE CODE...
//   node caller.js KOFFI DLL_FOLDER DLL_NAME BASE exports: every other export
//       of inpout32.h resolved by name and called once, with the types it
//       declares
const koffi = require(process.argv[2]);
const [folder, name, baseText, ...codes] = process.argv.slice(3);
process.chdir(folder);
const dll = koffi.load(name);
const Inp32 = dll.func('__stdcall', 'Inp32', 'int', ['int']);
const Out32 = dll.func('__stdcall', 'Out32', 'void', ['int', 'int']);
const IsInpOutDriverOpen = dll.func('__stdcall', 'IsInpOutDriverOpen', 'int', []);
const base = parseInt(baseText);
const lines = [];
if (codes[0] === 'exports') {
    const declared = {
        IsXP64Bit: ['int', []],
        DlPortReadPortUchar: ['uint8', ['uint16']], DlPortWritePortUchar: ['void', ['uint16', 'uint8']],
        DlPortReadPortUshort: ['uint16', ['uint16']], DlPortWritePortUshort: ['void', ['uint16', 'uint16']],
        DlPortReadPortUlong: ['uint32', ['uint32']], DlPortWritePortUlong: ['void', ['uint32', 'uint32']],
        MapPhysToLin: ['void *', ['void *', 'uint32', 'void *']], UnmapPhysicalMemory: ['int', ['void *', 'void *']],
        GetPhysLong: ['int', ['void *', 'void *']], SetPhysLong: ['int', ['void *', 'uint32']],
    };
    const f = {};
    for (const [name, [result, args]] of Object.entries(declared)) f[name] = dll.func('__stdcall', name, result, args);
    lines.push('exports ' + (Object.keys(f).length + 3));
    lines.push('xp64 ' + f.IsXP64Bit());
    f.DlPortWritePortUshort(base, 0x2A05);
    lines.push('ushort ' + (f.DlPortReadPortUshort(base) & 0xFF) + ' uchar ' + f.DlPortReadPortUchar(base));
    f.DlPortWritePortUlong(base, 0x00000000);
    lines.push('ulong low byte ' + (f.DlPortReadPortUlong(base) & 0xFF));
    lines.push('map ' + (f.MapPhysToLin(null, 4096, null) === null ? 'null' : 'mapped') + ' unmap ' +
               f.UnmapPhysicalMemory(null, null) + ' get ' + f.GetPhysLong(null, null) + ' set ' +
               f.SetPhysLong(null, 0));
    require('fs').writeFileSync('caller.out', lines.join('\n') + '\n');
    process.exit(0);
}
lines.push('open ' + IsInpOutDriverOpen());
// On opening the port: the ECP control register, and control bit 5 cleared.
Out32(base + 0x402, 0x20);
Out32(base + 2, Inp32(base + 2) & ~0x20);
for (const code of codes) {
    Out32(base, parseInt(code));
    const start = Date.now();
    while (Date.now() - start < 3) {}
    lines.push('read ' + Inp32(base));
    Out32(base, 0);
    while (Date.now() - start < 6) {}
}
require('fs').writeFileSync('caller.out', lines.join('\n') + '\n');
