// The JavaScript peer of the vector-tile decoding benchmark: @mapbox/vector-tile
// over pbf under nodejs decodes every tile of a list of files, reading every
// feature's properties and geometry, and prints the mean nanoseconds per tile.
//
//   node mvt_peer.mjs <milliseconds to run> <tile file>...
import {readFileSync} from 'node:fs';
import {VectorTile} from '@mapbox/vector-tile';
import {PbfReader as Protobuf} from 'pbf';

const [, , millisText, ...files] = process.argv;
const tiles = files.map((file) => readFileSync(file));
let sink = 0;

function decodeAll() {
  for (const bytes of tiles) {
    const tile = new VectorTile(new Protobuf(bytes));
    for (const name in tile.layers) {
      const layer = tile.layers[name];
      for (let i = 0; i < layer.length; i++) {
        const feature = layer.feature(i);
        sink += Object.keys(feature.properties).length;
        sink += feature.loadGeometry().length;
      }
    }
  }
}

// Warm up the compiler, then run whole passes for the time asked.
for (let i = 0; i < 3; i++) decodeAll();
const limit = BigInt(Number(millisText)) * 1000000n;
let passes = 0;
const start = process.hrtime.bigint();
let elapsed = 0n;
do {
  decodeAll();
  passes++;
  elapsed = process.hrtime.bigint() - start;
} while (elapsed < limit);
console.log(`${Number(elapsed) / (passes * tiles.length)} ${sink}`);
