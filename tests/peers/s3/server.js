// The S3 test peer: s3rver on a loopback port, and in front of it a proxy of
// ours that recomputes every request's Signature Version 4 with AWS's own
// signer and refuses a mismatch (s3rver itself does not check V4 signatures).
// Usage: node server.js STATE_DIR ACCESS_KEY SECRET BUCKET
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { Readable, Transform } = require('stream');
const { pipeline } = require('stream/promises');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');

const [stateDir, accessKey, secretKey, bucket] = process.argv.slice(2);
const bucketRegion = 'us-east-1';

class Sha256 {
  constructor(secret) {
    this.hash = secret ? crypto.createHmac('sha256', secret) : crypto.createHash('sha256');
  }
  update(data) {
    this.hash.update(typeof data === 'string' ? Buffer.from(data, 'utf8') : data);
  }
  async digest() {
    return new Uint8Array(this.hash.digest());
  }
}

function s3Error(res, status, code, message) {
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`;
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function parseQuery(raw) {
  const query = {};
  if (!raw) return query;
  for (const part of raw.split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    const name = decodeURIComponent(eq < 0 ? part : part.slice(0, eq));
    const value = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
    if (name in query) {
      query[name] = [].concat(query[name], value);
    } else {
      query[name] = value;
    }
  }
  return query;
}

const AUTH = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request,\s*SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$/;

async function verify(req, body) {
  const auth = req.headers.authorization || '';
  const m = AUTH.exec(auth);
  if (!m) return ['AccessDenied', 403, 'missing or malformed authorization'];
  const [, key, , region, signedList, signature] = m;
  if (key !== accessKey) return ['InvalidAccessKeyId', 403, 'unknown access key'];
  // The bucket lives in one region, as on AWS: a request signed for another
  // is refused the way AWS refuses it.
  if (region !== bucketRegion) {
    return ['AuthorizationHeaderMalformed', 400, `the region '${region}' is wrong; expecting '${bucketRegion}'`];
  }
  const declared = req.headers['x-amz-content-sha256'] || '';
  if (/^[0-9a-f]{64}$/.test(declared)) {
    const actual = crypto.createHash('sha256').update(body).digest('hex');
    if (actual !== declared) return ['XAmzContentSHA256Mismatch', 400, 'payload hash mismatch'];
  } else if (declared !== 'UNSIGNED-PAYLOAD') {
    return ['InvalidRequest', 400, 'payload must be signed'];
  }
  const amzDate = req.headers['x-amz-date'] || '';
  const d = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(amzDate);
  if (!d) return ['AccessDenied', 403, 'missing x-amz-date'];
  const signingDate = new Date(Date.UTC(+d[1], +d[2] - 1, +d[3], +d[4], +d[5], +d[6]));
  if (Math.abs(Date.now() - signingDate.getTime()) > 15 * 60 * 1000) {
    return ['RequestTimeTooSkewed', 403, 'clock skew'];
  }
  const signed = signedList.split(';');
  const headers = {};
  for (const name of signed) {
    if (!(name in req.headers)) return ['SignatureDoesNotMatch', 403, `signed header ${name} missing`];
    headers[name] = req.headers[name];
  }
  const qmark = req.url.indexOf('?');
  const request = {
    method: req.method,
    protocol: 'http:',
    hostname: (req.headers.host || '').replace(/:\d+$/, ''),
    path: qmark < 0 ? req.url : req.url.slice(0, qmark),
    query: parseQuery(qmark < 0 ? '' : req.url.slice(qmark + 1)),
    headers,
  };
  const signer = new SignatureV4({
    credentials: { accessKeyId: accessKey, secretAccessKey: secretKey },
    region,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: false,
  });
  const result = await signer.sign(request, { signingDate, signingRegion: region, signableHeaders: new Set(signed) });
  const expected = /Signature=([0-9a-f]{64})/.exec(result.headers.authorization || '');
  if (!expected || expected[1] !== signature) return ['SignatureDoesNotMatch', 403, 'signature does not match'];
  return null;
}

// s3rver writes an object in place, so a HEAD or GET during a PUT sees part
// of it. S3 shows an object only once it is whole: here each one is written to
// a file of its own beside it first, then it and its metadata are swapped in
// while reads of that key wait.
function makePutsAtomic(store) {
  const swaps = new Map();
  const exclusive = async (id, work) => {
    const before = swaps.get(id) || Promise.resolve();
    let release;
    const done = new Promise((resolve) => {
      release = resolve;
    });
    swaps.set(id, done);
    await before;
    try {
      return await work();
    } finally {
      release();
      if (swaps.get(id) === done) swaps.delete(id);
    }
  };
  const getMetadata = store.getMetadata.bind(store);
  store.getMetadata = (bucketName, key) => exclusive(`${bucketName}/${key}`, () => getMetadata(bucketName, key));
  store.putObject = async (object) => {
    const objectPath = store.getResourcePath(object.bucket, object.key, 'object');
    await fs.promises.mkdir(path.dirname(objectPath), { recursive: true });
    const whole = `${objectPath}.partial-${crypto.randomBytes(6).toString('hex')}`;
    const md5 = crypto.createHash('md5');
    let size = 0;
    const counted = new Transform({
      transform(chunk, encoding, callback) {
        md5.update(chunk);
        size += chunk.length;
        callback(null, chunk);
      },
    });
    const content = Buffer.isBuffer(object.content) ? Readable.from([object.content]) : object.content;
    try {
      await pipeline(content, counted, fs.createWriteStream(whole));
    } catch (e) {
      await fs.promises.rm(whole, { force: true });
      throw e;
    }
    const digest = md5.digest('hex');
    await exclusive(`${object.bucket}/${object.key}`, async () => {
      await store.putMetadata(object.bucket, object.key, object.metadata, digest);
      await fs.promises.rename(whole, objectPath);
    });
    return { size, md5: digest };
  };
}

// Answers a test asked for in place of the bucket's: each file
// STATE_DIR/faults/*.json holds {"method", "key", "status", "code", "times"}
// and the next `times` requests of that method for that key get the error;
// `served` counts those answered, so a test sees every attempt it caused.
function injectedFault(req) {
  const dir = path.join(stateDir, 'faults');
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return null;
  }
  const qmark = req.url.indexOf('?');
  const objectPath = decodeURIComponent(qmark < 0 ? req.url : req.url.slice(0, qmark));
  for (const name of names.sort()) {
    if (!name.endsWith('.json')) continue;
    const file = path.join(dir, name);
    let fault;
    try {
      fault = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch {
      continue;
    }
    if (fault.method !== req.method || objectPath !== `/${bucket}/${fault.key}` || !(fault.times > 0)) continue;
    fault.times -= 1;
    fault.served = (fault.served || 0) + 1;
    fs.writeFileSync(`${file}.tmp`, JSON.stringify(fault));
    fs.renameSync(`${file}.tmp`, file);
    return fault;
  }
  return null;
}

async function main() {
  const s3 = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: path.join(stateDir, 'data'),
    configureBuckets: [{ name: bucket }],
  });
  makePutsAtomic(s3.store);
  const { port: s3Port } = await s3.run();

  const proxy = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      let refusal;
      try {
        refusal = await verify(req, body);
      } catch (e) {
        refusal = ['SignatureDoesNotMatch', 403, `signer failed: ${e.message}`];
      }
      if (refusal) {
        fs.appendFileSync(path.join(stateDir, 'refused.log'), `${req.method} ${req.url} ${refusal[0]}: ${refusal[2]}\n`);
        return s3Error(res, refusal[1], refusal[0], refusal[2]);
      }
      const fault = injectedFault(req);
      if (fault) return s3Error(res, fault.status, fault.code, 'fault injected by the test');
      const headers = { ...req.headers };
      // Checked here; s3rver would try (and fail) to check it again.
      delete headers.authorization;
      delete headers.expect;
      delete headers['transfer-encoding'];
      headers['content-length'] = String(body.length);
      const upstream = http.request(
        { host: '127.0.0.1', port: s3Port, method: req.method, path: req.url, headers },
        (up) => {
          res.writeHead(up.statusCode, up.headers);
          up.pipe(res);
        },
      );
      upstream.on('error', (e) => s3Error(res, 502, 'BadGateway', e.message));
      upstream.end(body);
    });
  });
  proxy.keepAliveTimeout = 60000;
  proxy.listen(0, '127.0.0.1', () => {
    fs.writeFileSync(path.join(stateDir, 'port.tmp'), String(proxy.address().port));
    fs.renameSync(path.join(stateDir, 'port.tmp'), path.join(stateDir, 'port'));
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
