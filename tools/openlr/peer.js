// The OpenLR peer of the traffic tests. Reads jobs as JSON lines on standard
// input and writes one JSON line per job on standard output:
//   {"encode":"line","points":[[lon,lat,frc,fow,lfrcnp,bearing,dnp],...],"pos":m,"neg":m}
//   {"encode":"polygon","corners":[[lon,lat],...]}
//   {"encode":"circle","center":[lon,lat],"radius":m}
//     -> {"binary":"<Base64>"} or {"error":"..."}
//   {"decode":"<Base64>"}
//     -> {"points":[[lon,lat,frc,fow,lfrcnp,bearing,dnp],...],"pos":rel,"neg":rel}
//        (pos and neg: the relative offsets) or {"error":"..."}
'use strict';
const readline = require('readline');
const OpenLR = require('openlr-js');

const encoder = new OpenLR.BinaryEncoder();
const decoder = new OpenLR.BinaryDecoder();

function encode(job) {
  let raw;
  if (job.encode === 'line') {
    const points = job.points.map((p, i) =>
      OpenLR.LocationReferencePoint.fromValues(i + 1, p[2], p[3], p[0], p[1], p[5], p[6],
                                               i + 1 < job.points.length ? p[4] : null,
                                               i + 1 === job.points.length));
    raw = OpenLR.RawLineLocationReference.fromLineValues('peer', points,
                                                         OpenLR.Offsets.fromValues(job.pos || 0, job.neg || 0));
  } else if (job.encode === 'polygon') {
    raw = OpenLR.RawPolygonLocationReference.fromPolygonValues(
        'peer', job.corners.map(geo));
  } else if (job.encode === 'circle') {
    raw = OpenLR.RawCircleLocationReference.fromCircleValues('peer', geo(job.center), job.radius);
  } else {
    throw new Error('unknown job');
  }
  const reference = encoder.encodeDataFromRLR(raw);
  const data = reference.getLocationReferenceData();
  if (!data) throw new Error('not encoded');
  return {binary: data.toString('base64')};
}

function geo(c) {
  return {_longitude: c[0], _latitude: c[1], getLongitudeDeg: () => c[0], getLatitudeDeg: () => c[1]};
}

function decode(job) {
  const reference = OpenLR.LocationReference.fromIdAndBuffer('peer', OpenLR.Buffer.from(job.decode, 'base64'));
  const raw = decoder.decodeData(reference);
  if (!raw.getLocationReferencePoints) throw new Error('not a line');
  const points = raw.getLocationReferencePoints().map((p) => [
    p.getLongitudeDeg(), p.getLatitudeDeg(), p.getFRC(), p.getFOW(), p.getLfrc(), p.getBearing(),
    p.getDistanceToNext()]);
  const offsets = raw.getOffsets();
  return {points, pos: offsets._pOffRelative, neg: offsets._nOffRelative};
}

const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  if (!line.trim()) return;
  let answer;
  try {
    const job = JSON.parse(line);
    answer = job.decode !== undefined ? decode(job) : encode(job);
  } catch (error) {
    answer = {error: String(error && error.message ? error.message : error)};
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
});
