// A framework's calls to the parallel port, as PsychoPy makes them, from a
// program that is not tarvik's: Node.js with the koffi FFI loads the entry
// points' DLL by name and calls them as stdcall functions.
//   node caller.js KOFFI DLL_FOLDER DLL_NAME BASE CODE...
const koffi = require(process.argv[2]);
const [folder, name, baseText, ...codes] = process.argv.slice(3);
process.chdir(folder);
const dll = koffi.load(name);
const Inp32 = dll.func('__stdcall', 'Inp32', 'int', ['int']);
const Out32 = dll.func('__stdcall', 'Out32', 'void', ['int', 'int']);
const IsInpOutDriverOpen = dll.func('__stdcall', 'IsInpOutDriverOpen', 'int', []);
const base = parseInt(baseText);
const lines = [];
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
